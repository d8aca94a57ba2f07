/*
 * Checks the text helpers on short literals chosen at the edges of their rules: characters just
 * outside a set, malformed UTF-8, embedded null bytes and empty quote entities. Repair and
 * validation share one table, so the two must agree on what is malformed.
 */
#include "foundation/plain_text.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {
TEST(PlainTextTest, TrimBlanksRemovesOnlyTheGivenBytesAtTheEnds) {
  EXPECT_EQ(trim_blanks(" \t\n a b \r\f\v"), "a b");
  EXPECT_EQ(trim_blanks(" \t "), "");
  EXPECT_EQ(trim_blanks("\f a \f", " \t"), "\f a \f");  // a narrower set keeps the others
  // U+00A0 is the bytes C2 A0 in UTF-8, and neither is in the ASCII set; trim_white_space does
  // remove it.
  EXPECT_EQ(trim_blanks("\u00a0a\u00a0"), "\u00a0a\u00a0");
}

TEST(PlainTextTest, TrimWhiteSpaceRemovesUnicodeWhiteSpaceOnly) {
  // The 1F byte is an information separator and goes too, while the space between the letters
  // stays.
  EXPECT_EQ(trim_white_space("\u3000\u2003 a b\u00a0\n\x1f"), "a b");
  EXPECT_EQ(trim_white_space("\u00e9"), "\u00e9");
  EXPECT_EQ(trim_white_space(" \u200b "), "\u200b");  // zero width space is not white space
  EXPECT_EQ(trim_white_space(" \xc2 "), "\xc2");  // nor is a byte that is not UTF-8
  EXPECT_EQ(trim_white_space(""), "");
}

TEST(PlainTextTest, HexDigitsOfEitherCase) {
  EXPECT_EQ(hex_digit_value('0'), 0);
  EXPECT_EQ(hex_digit_value('9'), 9);
  EXPECT_EQ(hex_digit_value('a'), 10);
  EXPECT_EQ(hex_digit_value('F'), 15);
  // "g" and "/" are the direct neighbours of "f" and "0" in ASCII, so they catch a range that is
  // one too wide.
  EXPECT_EQ(hex_digit_value('g'), -1);
  EXPECT_EQ(hex_digit_value('/'), -1);
}

TEST(PlainTextTest, RepairKeepsGoodTextAndWritesEachBadSequenceInTheChosenForm) {
  // The fields are std::string so that a row can hold a null byte, given with its length.
  struct Case {
    std::string bytes;
    std::string replaced;
    std::string escaped;
  };
  const Case cases[] = {
      {"plain \u00e9\U0001F600", "plain \u00e9\U0001F600", "plain \u00e9\U0001F600"},
      {"\xF0\x9F\x98", "\ufffd", "\\xf0\\x9f\\x98"},      // a cut-off four-byte character
      {"\xC0\xAF", "\ufffd\ufffd", "\\xc0\\xaf"},          // over-long forms are two faults
      {"a\xed\xa0\x80z", "a\ufffd\ufffd\ufffdz", "a\\xed\\xa0\\x80z"},  // a surrogate
      {std::string("a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\ufffd", "\ufffd", "\ufffd"},  // a replacement character that was there stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replaced);
    EXPECT_EQ(repaired_utf8(c.bytes, InvalidUtf8::replacement_character), c.replaced);
    EXPECT_EQ(repaired_utf8(c.bytes, InvalidUtf8::hex_escapes), c.escaped);
    // Replacement leaves a text unchanged exactly when it was valid, so comparing the two forms
    // gives the expected verdict.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.replaced);
  }
}

TEST(PlainTextTest, HtmlEscapeWritesTheQuoteEntitiesItIsGiven) {
  // Holds all five characters that can be escaped, each once.
  const std::string text = "a&b<c>\"d'e";
  EXPECT_EQ(html_escaped(text, {"&quot;", "&#x27;"}), "a&amp;b&lt;c&gt;&quot;d&#x27;e");
  EXPECT_EQ(html_escaped(text, {"&#34;", "&#39;"}), "a&amp;b&lt;c&gt;&#34;d&#39;e");
  EXPECT_EQ(html_escaped(text, {"&quot;", ""}), "a&amp;b&lt;c&gt;&quot;d'e");
  EXPECT_EQ(html_escaped(text, {"", ""}), "a&amp;b&lt;c&gt;\"d'e");
  EXPECT_EQ(html_escaped("zo\u00eb", {"&quot;", ""}), "zo\u00eb");
}
}  // namespace
}  // namespace quillmere
