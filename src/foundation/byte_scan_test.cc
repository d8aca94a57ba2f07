#include "foundation/byte_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere {
namespace {
// Every place a stop can stand relative to the sixteen-byte blocks, in plain and in non-ASCII
// text, against the plain answer.
TEST(ByteScanTest, FindsTheFirstStopWhereverItStands) {
  const std::string stops = ",\"\r\n";
  for (const std::string filler : {std::string("a"), std::string("\xc3\xa9"), std::string("\x7f\xff")}) {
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

TEST(ByteScanTest, NoStopsMeansTheWholeText) {
  EXPECT_EQ(run_without(std::string(40, ','), ""), 40u);
}
}  // namespace
}  // namespace quillmere
