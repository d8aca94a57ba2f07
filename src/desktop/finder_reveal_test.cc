#include "desktop/finder_reveal.h"

#include <gtest/gtest.h>

namespace quillmere {
TEST(FinderRevealTest, FileUriEncodesEverythingButPlainPathCharacters) {
  EXPECT_EQ(file_uri("/home/me/a-b_c.d~e"), "file:///home/me/a-b_c.d~e");
  // A comma would split dbus-send's array argument; "%" and "#" would change the URI.
  EXPECT_EQ(file_uri("/home/me/a, b%#?.txt"), "file:///home/me/a%2C%20b%25%23%3F.txt");
  EXPECT_EQ(file_uri("/home/zo\u00eb"), "file:///home/zo%C3%AB");
}
}  // namespace quillmere
