#include "web/url_query.h"

#include <gtest/gtest.h>

namespace quillmere {
TEST(UrlQueryTest, DecodesFormComponents) {
  struct Case { const char* encoded; const char* decoded; };
  const Case cases[] = {
      {"a+b", "a b"},
      {"%2B%26%3d", "+&="},
      {"%2fUsers%2Fzo%C3%AB", "/Users/zo\u00eb"},  // hex digits in either case; UTF-8
      {"zo\xc3\xab", "zo\u00eb"},                   // raw UTF-8 passes through
      {"100%", "100%"},                             // a "%" without two hex digits stays
      {"%4", "%4"},
      {"%zz%", "%zz%"},
      {"%FF", "\ufffd"},                            // invalid UTF-8 becomes U+FFFD
      {"a%E2%82", "a\ufffd"},                       // one U+FFFD for a cut-off sequence
      {"%C3%28", "\ufffd("},
      {"%ED%A0%80", "\ufffd\ufffd\ufffd"},          // an encoded surrogate is not UTF-8
      {"%EF%BF%BD", "\ufffd"},
      {"%F0%9F%93%84", "\U0001F4C4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(decode_form_component(c.encoded), c.decoded);
  }
}

TEST(UrlQueryTest, FirstNonEmptyValueOfEachNameCounts) {
  const QueryValues values =
      parse_query("scan_id=2024-05-01_10-20-30&path=%2Fa+b.txt&path=%2Fsecond&empty=&bare&"
                  "later=&later=set&&sp%61ce=%20");
  EXPECT_EQ(query_value(values, "scan_id"), "2024-05-01_10-20-30");
  EXPECT_EQ(query_value(values, "path"), "/a b.txt");
  EXPECT_EQ(values.count("empty"), 0u);
  EXPECT_EQ(values.count("bare"), 0u);
  EXPECT_EQ(query_value(values, "later"), "set");  // an empty value does not take the place
  EXPECT_EQ(query_value(values, "space"), " ");    // names are decoded too; " " is a value
  EXPECT_EQ(query_value(values, "missing"), "");
  EXPECT_TRUE(parse_query("").empty());
  EXPECT_EQ(query_value(parse_query("=x"), ""), "x");
}
}  // namespace quillmere
