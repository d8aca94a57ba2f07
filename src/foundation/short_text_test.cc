#include "foundation/short_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quillmere {
namespace {
// Texts on both sides of the inline room, including bytes a C string would stop at.
std::vector<std::string> texts() {
  return {"", "a", "2024-05-01T10:20:30+02:00", std::string(31, 'x'), std::string(32, 'y'),
          std::string("nul\0inside", 10), std::string(300, 'z') + "\xE9"};
}
}  // namespace

TEST(ShortTextTest, HoldsEveryTextThroughCopiesMovesAndAssignments) {
  for (const std::string& text : texts()) {
    SCOPED_TRACE(text.size());
    const ShortText held(text);
    EXPECT_EQ(held.view(), text);
    EXPECT_EQ(held.size(), text.size());
    EXPECT_EQ(held.empty(), text.empty());
    ShortText copy = held;
    EXPECT_EQ(copy, text);
    ShortText moved = std::move(copy);
    EXPECT_EQ(moved, text);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from text is empty
    for (const std::string& other : texts()) {  // each kind replaced by each kind
      ShortText target(other);
      target = held;
      EXPECT_EQ(target, text);
      ShortText source(other);
      target = std::move(source);
      EXPECT_EQ(target, other);
      const ShortText& same = target;
      target = same;  // assigning a text to itself keeps it
      EXPECT_EQ(target, other);
    }
  }
}

TEST(ShortTextTest, AnEmptyViewIsAnEmptyText) {
  EXPECT_TRUE(ShortText(std::string_view()).empty());
  ShortText held("x");
  held = std::string_view();
  EXPECT_EQ(held, "");
}

TEST(ShortTextTest, TakesPartOfItsOwnText) {
  for (const std::string& text : texts()) {
    if (text.empty()) continue;
    SCOPED_TRACE(text.size());
    ShortText held(text);
    held = held.view().substr(1);
    EXPECT_EQ(held, text.substr(1));
  }
}
}  // namespace quillmere
