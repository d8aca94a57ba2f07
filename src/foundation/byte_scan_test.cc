#include "foundation/byte_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere {
namespace {
// Every place a stop can stand relative to the sixteen-byte blocks, in plain and in non-ASCII
// text, against the plain answer.
TEST(ByteScanTest, FindsTheFirstStopWhereverItStands) {
  const std::string stops = ",\"\r\n";
  for (const std::string& filler : {std::string("a"), std::string("\xc3\xa9"), std::string("\x7f\xff")}) {
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 100u}) {
      std::string text;
      while (text.size() < length) text += filler;
      text.resize(length);
      EXPECT_EQ(run_without(text, stops), length) << length;
      for (std::size_t at = 0; at < length; ++at) {
        for (char stop : stops) {
          std::string with = text;
          with[at] = stop;
          if (at + 5 < length) with[at + 5] = ',';  // a later stop does not count
          ASSERT_EQ(run_without(with, stops), at) << length << " " << at;
        }
      }
    }
  }
}

// Each byte value at each place of texts around the block sizes: the sixteen-byte forms (SSE2 or
// NEON, whichever this build has) give what the byte-at-a-time forms give, including for the
// bytes whose sign differs between the two.
TEST(ByteScanTest, BlockFormsEqualTheBytewiseForms) {
  const std::string stops = std::string("\"\\\x7f\x80\xff") + '\0';
  for (std::size_t length : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 48u}) {
    for (std::size_t at = 0; at < length; ++at) {
      for (int value = 0; value < 256; ++value) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(value);
        const char* begin = text.data();
        ASSERT_EQ(plain_ascii_run(begin, begin + length), plain_ascii_run_bytewise(begin, begin + length))
            << length << " " << at << " " << value;
        ASSERT_EQ(run_without(text, stops), run_without_bytewise(text, stops))
            << length << " " << at << " " << value;
      }
    }
  }
}

TEST(ByteScanTest, NoStopsMeansTheWholeText) {
  EXPECT_EQ(run_without(std::string(40, ','), ""), 40u);
}
}  // namespace
}  // namespace quillmere
