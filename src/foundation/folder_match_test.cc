#include "foundation/folder_match.h"

#include <gtest/gtest.h>

#include "support/temp_tree.h"

namespace quillmere {
namespace {
constexpr NameMatching EXACT{false, false};
constexpr NameMatching CASE{true, false};           // exFAT, FAT
constexpr NameMatching CASE_AND_FORM{true, true};   // APFS and HFS+ by default
constexpr NameMatching FORM{false, true};           // case-sensitive APFS

TEST(FolderMatchTest, NamesFoldAsTheVolumeFoldsThem) {
  struct Case {
    const char* left;
    const char* right;
    NameMatching matching;
    bool same;
  };
  const Case cases[] = {
      {"Library", "library", EXACT, false},
      {"Library", "LIBRARY", CASE, true},
      {"\u00c9t\u00e9", "\u00e9T\u00c9", CASE, true},              // beyond ASCII
      {"caf\u00e9", "cafe\u0301", CASE, false},                    // NFC and NFD differ on exFAT
      {"caf\u00e9", "cafe\u0301", FORM, true},
      {"Caf\u00e9", "CAFE\u0301", FORM, false},                    // case still counts there
      {"Caf\u00e9", "CAFE\u0301", CASE_AND_FORM, true},
      {"stra\u00dfe", "STRASSE", CASE_AND_FORM, false},            // one code point for one
      {"\u212a", "k", CASE, true},                                 // the Kelvin sign folds to k
      {"\xff\xfe", "\xff\xfe", CASE, true},                        // not UTF-8: bytes as they are
      {"a\xff", "A\xff", CASE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " / " + c.right);
    EXPECT_EQ(folded_name(c.left, c.matching) == folded_name(c.right, c.matching), c.same);
  }
}

class FolderMatchTreeTest : public TempTreeTest {};

// The test folder lies on a volume that matches names exactly, so only the spelling counts.
TEST_F(FolderMatchTreeTest, ExactVolumeComparesComponentByComponent) {
  const std::string folder = make_dir("Private");
  const FolderMatch match(folder);
  EXPECT_TRUE(match.contains(folder));
  EXPECT_TRUE(match.contains(folder + "/notes/a.txt"));
  EXPECT_FALSE(match.contains(folder + "x/a.txt"));
  EXPECT_FALSE(match.contains(root() + "/private/a.txt"));
  EXPECT_TRUE(match.is(folder));
  EXPECT_FALSE(match.is(folder + "/notes"));
  EXPECT_TRUE(FolderMatch("/").contains(folder));
  EXPECT_TRUE(match.holds(folder + "/notes/a.txt"));
  EXPECT_FALSE(match.holds(root()));
}
}  // namespace
}  // namespace quillmere
