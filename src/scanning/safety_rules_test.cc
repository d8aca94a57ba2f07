/*
 * Pins down which folders a scan may start from or enter, and which files it passes over. Root
 * decisions are checked from a table together with their reason texts. The link and exclusion
 * tests build real folders in a temporary tree, because their answers depend on where a path
 * resolves. The last test judges names alone and needs no tree.
 */
#include "scanning/safety_rules.h"

#include <gtest/gtest.h>

#include "foundation/settings.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
class SafetyRulesTest : public TempTreeTest {};

TEST_F(SafetyRulesTest, ScanRootsAreRefusedWithTheirReason) {
  const std::string& home = settings().home;
  struct Case {
    std::string path;
    bool include_hidden;
    bool allowed;
    const char* reason;
  };
  // Near misses sit beside the refusals. `.config` turns on the hidden flag, while `.Trash` stays
  // refused with hidden folders included.
  std::vector<Case> cases = {
      {home + "/Library/Caches", false, false, "protected system or user library folder"},
      {home + "/.Trash", true, false, "protected system or user library folder"},
      {"/System", false, false, "protected system or user library folder"},
      {"/Applications/Tool.app", false, false, "protected system or user library folder"},
      {home + "/.config", false, false, "ignored folder rule"},
      {home + "/.config", true, true, ""},
      {"/Volumes/Backup/Backups.backupdb", true, false, "ignored folder rule"},
      {"/Users/me/Archive.PhotosLibrary", false, false, "ignored folder rule"},
      {"/Users/me/Node_Modules", false, true, ""},
      {"/Users/me/Librar", false, true, ""},
      {home + "/Quillmere_Review_2024-05-01_10-20-30", false, false, "ignored folder rule"},
      {"/Volumes/Stick/old/Quillmere_Review_x", true, false, "ignored folder rule"},
      {home + "/Quillmere_Review_x/03_Quillmere_Vault/confirmed_duplicates", false, false,
       "ignored folder rule"},
      {"/Users/me/Quillmere_Review", false, true, ""},
      {"/Users/me/quillmere_review_x", false, true, ""},
      {"~/Downloads", false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RootDecision decision = should_scan_root(c.path, c.include_hidden);
    EXPECT_EQ(decision.allowed, c.allowed);
    EXPECT_EQ(decision.reason, c.reason);
  }
  EXPECT_TRUE(is_protected_path("~/Library"));
  // The shared text prefix is not enough: `LibraryX` is a different path component from `Library`.
  EXPECT_FALSE(is_protected_path(home + "/LibraryX"));
}

TEST_F(SafetyRulesTest, FolderReachedThroughALinkIsJudgedByItsTarget) {
  make_dir("real/node_modules");
  // The helper takes the link's name first, then its target. `innocent` matches no rule itself, so
  // the refusal has to come from `node_modules`.
  symlink("innocent", root() + "/real/node_modules");
  EXPECT_TRUE(should_ignore_directory(path("innocent")));
  symlink("to-library", settings().home + "/Library");
  EXPECT_TRUE(should_ignore_directory(path("to-library")));
  // Holding an ignored folder does not make the parent ignored.
  EXPECT_FALSE(should_ignore_directory(path("real")));
}

TEST_F(SafetyRulesTest, ExclusionComparesResolvedComponents) {
  make_dir("a/b");
  make_dir("a/bc");
  symlink("via", root() + "/a/b");
  std::vector<std::string> excluded = {path("a/b")};
  EXPECT_TRUE(is_user_excluded(path("a/b"), excluded));
  // `x/y` is never created: a path below an excluded folder counts even when absent.
  EXPECT_TRUE(is_user_excluded(path("a/b/x/y"), excluded));
  EXPECT_TRUE(is_user_excluded(path("via/z"), excluded));
  // A plain prefix comparison would wrongly match `a/b` here.
  EXPECT_FALSE(is_user_excluded(path("a/bc"), excluded));
  EXPECT_FALSE(is_user_excluded(path("a"), excluded));
  EXPECT_FALSE(is_user_excluded(path("a/b"), {}));
}

TEST(SafetyRules, HiddenFoldersAndIgnoredFiles) {
  EXPECT_TRUE(is_hidden_dir("/x/.cache"));
  EXPECT_FALSE(is_hidden_dir("/x/cache."));
  EXPECT_FALSE(is_hidden_dir("/x/.."));
  EXPECT_TRUE(should_ignore_file("/x/.DS_Store"));
  EXPECT_TRUE(should_ignore_file("/x/.localized"));
  EXPECT_FALSE(should_ignore_file("/x/.ds_store"));
  EXPECT_FALSE(should_ignore_file("/x/.bashrc"));
  EXPECT_EQ(apple_double_partner("._photo.jpg"), "photo.jpg");
  for (const char* name : {"photo.jpg", "._", "._.", "._..", "_.x", ".__x"}) {
    SCOPED_TRACE(name);
    // Two characters are stripped, so `.__x` gives `_x`. `._.` and `._..` would leave `.` and
    // `..`, which name folders, hence the empty result.
    EXPECT_EQ(apple_double_partner(name), name == std::string(".__x") ? "_x" : "");
  }
}
}  // namespace
}  // namespace quillmere
