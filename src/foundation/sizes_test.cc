/*
 * Pins the exact labels of human_bytes and the order, limit and JSON text of top_extensions. The
 * table tests name the current row with SCOPED_TRACE, so a failure tells which case broke.
 */
#include "foundation/sizes.h"

#include <gtest/gtest.h>

namespace quillmere {
TEST(SizesTest, HumanBytes) {
  constexpr std::int64_t TB = std::int64_t{1} << 40;
  struct Case { std::int64_t value; const char* label; };
  // INT64_MAX becomes 2^63 as a double, and 2^63 / 2^40 is 2^23, hence 8388608.0 TB. Negative
  // values are below 1024, so they stay in bytes whatever their magnitude.
  const Case cases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1126, "1.1 KB"},  // 1.0996...
      {1280, "1.2 KB"},  // 1.25: a tie goes to the even digit
      {1331, "1.3 KB"},  // 1.2998...
      {1536, "1.5 KB"},
      {1792, "1.8 KB"},  // 1.75: a tie goes to the even digit
      {1048575, "1024.0 KB"},  // below 1024 KB before rounding
      {1048576, "1.0 MB"},
      {1073741824, "1.0 GB"},
      {5 * TB, "5.0 TB"},
      {2048 * TB, "2048.0 TB"},  // TB is the largest unit
      {INT64_MAX, "8388608.0 TB"},
      {-5, "-5 B"},
      {-2048, "-2048 B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(human_bytes(c.value), c.label);
  }
}

TEST(SizesTest, TopExtensionsByCountThenName) {
  struct Case {
    const char* name;
    ExtensionCounts counts;
    std::size_t limit;
    std::vector<std::pair<std::string, std::int64_t>> expected;
  };
  // The code point case follows the first bytes: Z is 0x5A, [ is 0x5B, z is 0x7A and é starts with
  // 0xC3.
  const Case cases[] = {
      {"equal counts by name", {{"pdf", 3}, {"jpg", 3}, {"txt", 9}}, 8,
       {{"txt", 9}, {"jpg", 3}, {"pdf", 3}}},
      {"only the first eight",
       {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}, {"f", 6}, {"g", 7}, {"h", 8}, {"i", 9},
        {"j", 10}},
       8, {{"j", 10}, {"i", 9}, {"h", 8}, {"g", 7}, {"f", 6}, {"e", 5}, {"d", 4}, {"c", 3}}},
      {"by code point", {{"é", 1}, {"z", 1}, {"[no extension]", 1}, {"Z", 1}}, 8,
       {{"Z", 1}, {"[no extension]", 1}, {"z", 1}, {"é", 1}}},
      {"a smaller limit", {{"pdf", 3}, {"jpg", 4}}, 1, {{"jpg", 4}}},
      {"empty", {}, 8, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ExtensionCount defines no equality, so its entries become pairs that can be compared.
    std::vector<std::pair<std::string, std::int64_t>> actual;
    for (const ExtensionCount& entry : top_extensions(c.counts, c.limit)) {
      actual.emplace_back(entry.extension, entry.count);
    }
    EXPECT_EQ(actual, c.expected);
  }
}

TEST(SizesTest, TopExtensionsAsJson) {
  // The member order is fixed as well: sorting the keys by name would put count first.
  EXPECT_EQ(json_text(to_json(top_extensions({{"pdf", 3}, {"txt", 9}}))),
            "[\n  {\n    \"extension\": \"txt\",\n    \"count\": 9\n  },\n"
            "  {\n    \"extension\": \"pdf\",\n    \"count\": 3\n  }\n]");
  EXPECT_EQ(json_text(to_json(top_extensions({}))), "[]");
}
}  // namespace quillmere
