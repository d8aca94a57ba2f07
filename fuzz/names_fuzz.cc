// Name normalization and similarity. Properties: a normalized name is valid UTF-8 without "_",
// "-", blanks at either end or two blanks in a row; similarity is a score 0..100, 100 for a
// name against itself, the same on texts and on decoded code points, and 0 against nothing.
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include "detection/names.h"
#include "foundation/json_writer.h"
#include "fuzz_support.h"

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string left = provider.ConsumeRandomLengthString();
  const std::string right = provider.ConsumeRemainingBytesAsString();

  const std::string normalized = normalize_name(left);
  FUZZ_CHECK(!utf8_error(normalized), normalized);
  FUZZ_CHECK(normalized.find_first_of("_-") == std::string::npos, normalized);
  const std::u32string points = decode_utf8(normalized);
  for (std::size_t k = 0; k < points.size(); ++k) {
    const bool blank = is_name_space(points[k]);
    FUZZ_CHECK(!blank || (k > 0 && k + 1 < points.size() && !is_name_space(points[k + 1])),
               normalized);
  }

  const int score = name_similarity(left, right);
  FUZZ_CHECK(score >= 0 && score <= 100, std::to_string(score));
  FUZZ_CHECK(score == name_similarity(decode_utf8(left), decode_utf8(right)), left + " / " + right);
  FUZZ_CHECK(name_similarity(left, left) == 100, left);
  if (!left.empty()) FUZZ_CHECK(name_similarity(left, "") == 0 && name_similarity("", left) == 0, left);
  return 0;
}
