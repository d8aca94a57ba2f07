/*
 * Checks the file type table against the script the pages use, the extension rules, and the folder
 * and type totals of a scan's summary. The summary tests build groups and their account by hand
 * through Scan, so neither JSON nor real duplicates are needed. Only the table test reads a file,
 * from the configured static folder.
 */
#include "review/space_overview.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "foundation/settings.h"

namespace quillmere {
namespace {
// The pages tell file types by the same table: both must list the same kinds and extensions.
TEST(FileTypesTest, TheTableIsThePagesTable) {
  std::ifstream file(settings().static_dir + "/js/file_types.js");
  ASSERT_TRUE(file) << settings().static_dir;
  std::stringstream text;
  text << file.rdbuf();
  const std::string script = text.str();

  std::vector<std::string> page_kinds;
  // Finds the entries that pair a key with a label. They are compared as an ordered list, so a
  // different order of kinds fails as well.
  const std::regex kind(R"re(\{ key: "(\w+)", label: "(\w+)" \})re");
  for (std::sregex_iterator it(script.begin(), script.end(), kind), end; it != end; ++it) {
    page_kinds.push_back((*it)[1].str() + "=" + (*it)[2].str());
  }
  std::vector<std::string> kinds;
  for (const FileType& type : FILE_TYPES) kinds.push_back(std::string(type.key) + "=" + type.label);
  EXPECT_EQ(page_kinds, kinds);

  // Finds the extension lists, each a key and a quoted text on a line indented by two blanks.
  const std::regex list(R"re(\n  (\w+): "([^"]*)",)re");
  std::size_t lists = 0;
  for (std::sregex_iterator it(script.begin(), script.end(), list), end; it != end; ++it) {
    ++lists;
    const auto type = std::find_if(FILE_TYPES.begin(), FILE_TYPES.end(), [&](const FileType& t) {
      return (*it)[1].str() == t.key;
    });
    ASSERT_NE(type, FILE_TYPES.end()) << (*it)[1].str();
    EXPECT_EQ((*it)[2].str(), type->extensions) << type->key;
  }
  // The loop checks only lists it finds; without this count, a list missing from the script would
  // go unnoticed.
  EXPECT_EQ(lists, FILE_TYPES.size() - 1);  // "other" takes the rest
}

TEST(FileTypesTest, AFileIsKnownByTheExtensionOfItsName) {
  struct Case { const char* path; const char* type; };
  const Case cases[] = {{"/a/IMG_1.JPG", "Images"},      {"/a/b.tar.gz", "Archives"},
                        {"/a/.mov", "Other"},            // a leading dot starts no extension
                        {"/a/notes.", "Other"},          {"/a/README", "Other"},
                        {"/a.pdf/README", "Other"},      {"/a/clip.M\u212AV", "Videos"},
                        {"/a/report.docx", "Documents"}, {"/a/x.unknown", "Other"}};
  // The clip's extension holds a Kelvin sign between M and V and must become "mkv". For
  // "/a.pdf/README" the dot belongs to a folder and must not count.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_STREQ(file_type_of_path(c.path).label, c.type);
  }
}

// Time and inode stay unset because the summary reads only the path and the size.
RecordedFile recorded(const std::string& path, std::int64_t size) { return {path, size, {}, {}}; }

// Groups of duplicates under one scanned folder, and their account: `reclaimable` of each.
struct Scan {
  std::vector<SpaceGroup> groups;
  SpaceAccount account;
  // Appends to both lists together, since space_overview pairs groups and accounts by index. The
  // duplicate total comes from the sizes given, while `reclaimable` is taken as stated.
  void add(const std::string& actual, const std::vector<RecordedFile>& duplicates,
           std::int64_t reclaimable) {
    groups.push_back({"group_" + std::to_string(groups.size() + 1), recorded(actual, 0), duplicates});
    GroupSpace space{groups.back().group_id, 0, reclaimable, {}};
    for (const RecordedFile& file : duplicates) space.duplicate_bytes += file.size_bytes;
    account.groups.push_back(space);
    account.duplicate_bytes += space.duplicate_bytes;
    account.reclaimable_bytes += reclaimable;
  }
};

// Traces shares up the folder tree. The second group gives back 175 of 350 bytes, so its files
// count 150 and 25; with the first group's 100, "trip" reaches 250 and "photos" 275. The root adds
// 20, 0 and 5 from other groups and reaches 300 over five groups.
TEST(SpaceOverviewTest, FoldersAreListedAsDeepAsTheySaySomethingNew) {
  const std::string root = "/home/me/Downloads";
  Scan scan;
  scan.add(root + "/a.jpg", {recorded(root + "/photos/trip/a.jpg", 100)}, 100);
  // Half of this group gives nothing back (a link): each duplicate counts for half its size.
  scan.add(root + "/b.mp4", {recorded(root + "/photos/trip/b.mp4", 300),
                             recorded(root + "/photos/c.mp4", 50)}, 175);
  scan.add(root + "/d.txt", {recorded(root + "/deep/er/d.txt", 20)}, 20);  // "deep" says no more
  scan.add("/elsewhere/x/y.pdf", {recorded("/elsewhere/x/z.pdf", 10)}, 10);  // outside: one folder
  scan.add(root + "/l.txt", {recorded(root + "/links/l.txt", 40)}, 0);
  scan.add(root + "/top.zip", {recorded(root + "/top copy.zip", 5)}, 5);

  const SpaceOverview overview = space_overview(scan.groups, scan.account, {root});
  EXPECT_EQ(overview.reclaimable_bytes, 310);
  EXPECT_EQ(overview.duplicate_bytes, 525);
  EXPECT_EQ(overview.groups, 6);
  std::vector<std::string> folders;
  for (const FolderSpace& folder : overview.by_folder) {
    std::ostringstream line;
    line << folder.folder << " " << folder.bytes << " " << folder.groups;
    folders.push_back(line.str());
  }
  // The scanned folder itself is listed only because a duplicate lies right in it.
  EXPECT_EQ(folders, (std::vector<std::string>{
                         root + " 300 5", root + "/photos 275 2", root + "/photos/trip 250 2",
                         root + "/deep/er 20 1", "/elsewhere/x 10 1", root + "/links 0 1"}));
  std::vector<std::string> types;
  for (const TypeSpace& type : overview.by_type) {
    types.push_back(type.type + " " + std::to_string(type.bytes) + " " + std::to_string(type.groups));
  }
  // Kinds that give nothing back are left out; equal kinds keep the table's order.
  EXPECT_EQ(types, (std::vector<std::string>{"Videos 175 1", "Images 100 1", "Documents 30 3",
                                             "Archives 5 1"}));
}

// The folders weigh 1 to 10 bytes, so f1 and f2 fall off the end. "/r" gathers all 55 bytes, yet
// it is a scanned folder with no duplicate directly in it and takes no place.
TEST(SpaceOverviewTest, OnlyTheEightLargestFoldersAreListed) {
  Scan scan;
  for (int i = 1; i <= 10; ++i) {
    scan.add("/r/f" + std::to_string(i) + "/a.bin", {recorded("/r/f" + std::to_string(i) + "/b.bin", i)}, i);
  }
  const SpaceOverview overview = space_overview(scan.groups, scan.account, {"/r"});
  ASSERT_EQ(overview.by_folder.size(), TOP_FOLDER_COUNT);
  EXPECT_EQ(overview.by_folder.front().folder, "/r/f10");
  EXPECT_EQ(overview.by_folder.back().folder, "/r/f3");
}
}  // namespace
}  // namespace quillmere
