// The JSON writer. Property: any JSON text, parsed, written, parsed again and written again,
// gives the same value and the same text both times, and the text is plain ASCII.
#include <string>
#include "foundation/errors.h"
#include "foundation/json_writer.h"
#include "fuzz_support.h"

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json first;
  try {
    first = parse_json(fuzz::text_of(data, size));
  } catch (const ValidationError&) {
    return 0;
  }
  const std::string first_text = json_text(first);
  for (const char c : first_text) FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80, first_text);
  Json second;
  try {
    second = parse_json(first_text);
  } catch (const ValidationError& e) {
    FUZZ_CHECK(false, std::string(e.what()) + ": " + first_text);
  }
  FUZZ_CHECK(second == first, first_text);
  FUZZ_CHECK(json_text(second) == first_text, first_text);
  return 0;
}
