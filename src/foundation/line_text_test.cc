#include "foundation/line_text.h"

#include <gtest/gtest.h>

namespace quillmere {
TEST(LineTextTest, ControlCharactersAreEscapedAndTheRestKept) {
  struct Case { std::string text; const char* line; };
  const Case cases[] = {
      {"/Users/me/photo 2.jpg", "/Users/me/photo 2.jpg"},
      {"a\nb\rc", "a\\nb\\rc"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x1b[2K\x7f", "\\x1b[2K\\x7f"},
      {"tab\tand \\n as typed", "tab\tand \\n as typed"},
      {"caf\xc3\xa9 \xe2\x80\xa8 \xff", "caf\xc3\xa9 \xe2\x80\xa8 \xff"},  // not ASCII: as it stands
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = "x=";
    append_single_line(line, c.text);
    EXPECT_EQ(line, std::string("x=") + c.line);
    // Read back: exact unless the name itself holds a backslash sequence.
    if (c.text.find('\\') == std::string::npos) {
      EXPECT_EQ(undo_single_line_escapes(c.line), c.text);
    }
  }
}
}  // namespace quillmere
