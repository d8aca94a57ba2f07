// The query decoder of the preview routes. Properties: every name and value is valid UTF-8,
// the first non-empty value of a name counts, a text that is already valid UTF-8 is kept as it
// is, and the repairing of invalid UTF-8 agrees with the UTF-8 checker.
#include <string>
#include "foundation/json_writer.h"
#include "foundation/plain_text.h"
#include "fuzz_support.h"
#include "web/url_query.h"

using namespace quillmere;

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view query = fuzz::text_of(data, size);
  const QueryValues values = parse_query(query);

  // The same pairs read one by one.
  QueryValues expected;
  for (std::size_t start = 0; start <= query.size();) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && equals + 1 < pair.size()) {
      expected.emplace(decode_form_component(pair.substr(0, equals)),
                       decode_form_component(pair.substr(equals + 1)));
    }
    start = end + 1;
  }
  FUZZ_CHECK(values == expected, std::string(query));
  for (const auto& [name, value] : values) {
    FUZZ_CHECK(!utf8_error(name) && !utf8_error(value) && !value.empty(), std::string(query));
    FUZZ_CHECK(query_value(values, name) == value, name);
  }

  const std::string repaired = repaired_utf8(query, InvalidUtf8::replacement_character);
  FUZZ_CHECK(!utf8_error(repaired), repaired);
  FUZZ_CHECK((repaired == query) == !utf8_error(query), std::string(query));
  FUZZ_CHECK(repaired_utf8(repaired, InvalidUtf8::replacement_character) == repaired, repaired);

  const std::string trimmed = trim_blanks(query);
  FUZZ_CHECK(trimmed.empty() || (!is_blank(trimmed.front()) && !is_blank(trimmed.back())), trimmed);
  FUZZ_CHECK(query.find(trimmed) != std::string_view::npos, trimmed);
  return 0;
}
