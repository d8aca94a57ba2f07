// How names are matched on real volumes of other kinds: the probe of each volume, protected and
// excluded folders typed in another letter case, and AppleDouble files beside their partners.
// The volumes are exFAT and XFS images mounted for the test (skipped where that cannot be done)
// and the test folder on the system's own volume.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "foundation/folder_match.h"
#include "foundation/paths.h"
#include "platform/volume_names.h"
#include "scanning/folder_walk.h"
#include "scanning/safety_rules.h"
#include "support/loop_volume.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
namespace fs = std::filesystem;

void write_at(const std::string& path, const std::string& content = "x") {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << content;
}

std::vector<std::string> names_of(const std::vector<FileRecord>& records) {
  std::vector<std::string> names;
  for (const FileRecord& record : records) names.push_back(record.name.str());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ignored_of(const WalkResults& results, const std::string& folder) {
  std::vector<std::string> lines;
  for (const IgnoredPath& entry : results.ignored) {
    lines.push_back(entry.path.substr(folder.size() + 1) + ": " + entry.reason);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

class NameMatchingTest : public TempTreeTest {};

// The folder "Library" on each volume, looked for as "library": the same folder on exFAT only.
TEST_F(NameMatchingTest, EachVolumeIsProbedForHowItMatchesNames) {
  QUILLMERE_MOUNT_OR_SKIP(exfat, VolumeKind::exfat);
  QUILLMERE_MOUNT_OR_SKIP(xfs, VolumeKind::xfs);
  struct Case {
    std::string folder;
    bool folds_case;
  };
  const Case cases[] = {{exfat->root(), true}, {xfs->root(), false}, {root(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    fs::create_directory(c.folder + "/Library");
    write_at(c.folder + "/Library/caf\u00e9.txt");
    EXPECT_EQ(name_matching_in(c.folder), (NameMatching{c.folds_case, false}));
    const FolderMatch library(c.folder + "/Library");
    EXPECT_EQ(library.contains(c.folder + "/library/prefs.plist"), c.folds_case);
    EXPECT_EQ(library.is(c.folder + "/LIBRARY"), c.folds_case);
    EXPECT_TRUE(library.contains(c.folder + "/Library/prefs.plist"));
    EXPECT_FALSE(library.contains(c.folder + "/Libraryx"));
    // None of these volumes takes a decomposed name for the composed one.
    const FolderMatch composed(c.folder + "/Library/caf\u00e9.txt");
    EXPECT_FALSE(composed.is(c.folder + "/Library/cafe\u0301.txt"));
  }
}

// An exclusion typed in another letter case than the folder on disk: one folder on exFAT, so
// nothing of it is scanned; two different names on the system's volume, so the folder is.
TEST_F(NameMatchingTest, ExclusionInAnotherLetterCaseMatchesWhereTheVolumeFoldsCase) {
  QUILLMERE_MOUNT_OR_SKIP(exfat, VolumeKind::exfat);
  struct Case {
    std::string folder;
    std::vector<std::string> records;
    std::vector<std::string> ignored;
  };
  const Case cases[] = {
      {exfat->root() + "/data", {"keep.txt"}, {"Private Stuff: user excluded"}},
      {root() + "/data", {"keep.txt", "secret.txt"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    write_at(c.folder + "/keep.txt");
    write_at(c.folder + "/Private Stuff/secret.txt");
    WalkOptions options;
    options.excluded_folders = {resolve_scan_path(c.folder + "/private STUFF")};
    WalkResults results;
    walk_directory(c.folder, options, results);
    EXPECT_EQ(names_of(results.records), c.records);
    EXPECT_EQ(ignored_of(results, c.folder), c.ignored);
    EXPECT_EQ(is_user_excluded(c.folder + "/Private Stuff/secret.txt", options.excluded_folders),
              c.ignored.size() == 1);
  }
}

// "._X" beside "X" keeps X's metadata and goes with it; alone it is an ordinary file.
TEST_F(NameMatchingTest, AppleDoubleFileBesideItsPartnerIsIgnoredLikeDsStore) {
  QUILLMERE_MOUNT_OR_SKIP(exfat, VolumeKind::exfat);
  const std::string folder = exfat->root() + "/Photos";
  write_at(folder + "/beach.jpg", "picture");
  write_at(folder + "/._beach.jpg", "metadata");
  write_at(folder + "/._lost.jpg", "metadata");
  write_at(folder + "/Trip/sunset.jpg", "picture");
  write_at(folder + "/._Trip", "metadata");
  write_at(folder + "/.DS_Store");
  WalkResults results;
  walk_directory(folder, WalkOptions{}, results);
  EXPECT_EQ(names_of(results.records), (std::vector<std::string>{"._lost.jpg", "beach.jpg",
                                                                 "sunset.jpg"}));
  EXPECT_EQ(ignored_of(results, folder),
            (std::vector<std::string>{".DS_Store: ignored file rule", "._Trip: ignored file rule",
                                      "._beach.jpg: ignored file rule"}));
  EXPECT_TRUE(should_ignore_file(folder + "/._beach.jpg"));
  EXPECT_FALSE(should_ignore_file(folder + "/._lost.jpg"));
}
}  // namespace
}  // namespace quillmere
