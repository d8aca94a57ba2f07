/*
 * Tests the name and folder scores on tables of inputs, then the choice of the kept record and the
 * order of the rest on small groups. The groups are built so that the field under test decides:
 * earlier fields tie, and often a later field, such as the path, would favour the other record.
 * That way a comparison that is skipped or out of order changes the result.
 */
#include "detection/ranking.h"

#include <gtest/gtest.h>

#include "foundation/errors.h"

namespace quillmere {
namespace {
// The three times and the default size are equal from record to record, so a test changes just the
// field it is about. The name is the text after the last slash.
FileRecord record(const std::string& path, const std::string& time, std::int64_t size = 52000) {
  FileRecord r;
  r.path = path;
  r.name = path.substr(path.rfind('/') + 1);
  r.size_bytes = size;
  r.created_at = r.modified_at = r.accessed_at = time;
  return r;
}

std::vector<std::string> paths_of(const std::vector<FileRecord>& records) {
  std::vector<std::string> paths;
  for (const FileRecord& r : records) paths.push_back(r.path);
  return paths;
}
}  // namespace

TEST(RankingTest, OriginalityPenalizesCopyMarkers) {
  struct Case {
    const char* name;
    int score;
  };
  // Penalties add up: "copy_3" loses 35 for the word and 10 for the number, giving 55.
  // "report-copy2" loses just 35, because no separator stands before its digit. "duplicate" counts
  // inside a longer word too, which is why "nonduplicated" gets 65.
  const Case cases[] = {
      {"Report copy.pdf", 65},
      {"copy_3.txt", 55},
      {"copyedit notes.txt", 100},
      {"photocopy.txt", 100},
      {"report-copy2.txt", 65},
      {"notes (2).txt", 75},
      {"notes 2.txt", 90},
      {"notes_v2.txt", 100},
      {"nonduplicated.txt", 65},
      {"Duplicate of notes (3).txt", 40},
      {"a copy duplicate (1).txt", 5},
      {"IMG_0042.JPG", 90},
      {"Report.pdf", 100},
      {"COPY", 65},
      {"notes [2] .txt", 75},  // trimmed before the end tests
      {"notes (2]", 75},
      {"notes(2)", 75},
      {"notes (2a).txt", 100},
      {"notes \xd9\xa2.txt", 90},  // an Arabic-Indic digit
      {"copy.", 100},              // no suffix, and a dot after the word ends no copy word
      {".copy", 100},
      {"copy\xe3\x80\x80\x61.txt", 65},  // U+3000, then "a"
      {"x-copy-", 65},
      {"", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(originality_score(c.name), c.score);
  }
}

TEST(RankingTest, FolderPreferenceTakesTheFirstListedNameAnywhereInThePath) {
  struct Case {
    const char* path;
    int score;
  };
  // Names must match a whole component in exact case, so "My Downloads" and "downloads" score 0.
  // With both Music and Downloads in the path, the better score of 6 wins over 1, although Music
  // comes first.
  const Case cases[] = {
      {"/Users/ana/Downloads/a.pdf", 6},
      {"/Users/ana/Desktop/a.pdf", 5},
      {"/Users/ana/Documents/a.pdf", 4},
      {"/Users/ana/Pictures/a.pdf", 3},
      {"/Users/ana/Movies/a.pdf", 2},
      {"/Users/ana/Music/a.pdf", 1},
      {"/Users/ana/Music/Downloads/a", 6},
      {"/Users/ana/downloads/a.pdf", 0},
      {"/Users/ana/Desktop", 5},
      {"/Users/ana/My Downloads/a.pdf", 0},
      {"/", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(folder_preference_score(c.path), c.score);
  }
}

TEST(RankingTest, CleanNameBeatsNewerCopiesWhateverTheirFolder) {
  // The name scores are 65, 100 and 75, so the times and folders are not consulted. The oldest
  // file is chosen, and "Report (1)" comes before "Report copy".
  const std::vector<FileRecord> group = {
      record("/Users/ana/Downloads/Report copy.pdf", "2024-05-02T09:00:00+02:00"),
      record("/Users/ana/Documents/Report.pdf", "2024-05-01T10:00:00+02:00"),
      record("/Users/ana/Desktop/Report (1).pdf", "2024-05-03T08:00:00+02:00"),
  };
  const FileRecord actual = choose_actual(group);
  EXPECT_EQ(actual.path, "/Users/ana/Documents/Report.pdf");
  EXPECT_EQ(paths_of(order_duplicates(group, actual)),
            (std::vector<std::string>{"/Users/ana/Desktop/Report (1).pdf",
                                      "/Users/ana/Downloads/Report copy.pdf"}));
}

TEST(RankingTest, InstantsCompareAcrossOffsetsAndFolderBreaksTheTie) {
  // In UTC this file was created at 10:00 and the other two at 10:30, so it comes last despite
  // having the best folder. The later two also tie on modified and accessed times, leaving Desktop
  // with 5 to beat Pictures with 3.
  FileRecord downloads = record("/Users/ana/Downloads/IMG_0042.JPG", "2024-06-01T12:00:00+02:00");
  FileRecord pictures = record("/Users/ana/Pictures/IMG_0042.JPG", "2024-06-01T10:00:00+00:00");
  pictures.created_at = "2024-06-01T10:30:00+00:00";
  FileRecord desktop = record("/Users/ana/Desktop/IMG_0042.JPG", "2024-06-01T12:00:00+02:00");
  desktop.created_at = "2024-06-01T12:30:00+02:00";
  const std::vector<FileRecord> group = {downloads, pictures, desktop};
  const FileRecord actual = choose_actual(group);
  EXPECT_EQ(actual.path, desktop.path);
  EXPECT_EQ(paths_of(order_duplicates(group, actual)),
            (std::vector<std::string>{pictures.path, downloads.path}));
}

TEST(RankingTest, LaterComponentsDecideOnlyWhenEarlierOnesTie) {
  const std::string time = "2024-05-01T10:00:00+02:00";
  // Equal on the first six components: the greater path text wins (by code points).
  EXPECT_EQ(choose_actual({record("/x/b.txt", time), record("/x/\xc3\xa9.txt", time),
                           record("/x/a.txt", time)})
                .path,
            "/x/\xc3\xa9.txt");
  // Size before path.
  EXPECT_EQ(choose_actual({record("/x/b.txt", time, 10), record("/x/a.txt", time, 11)}).path,
            "/x/a.txt");
  // A time that does not parse counts as 0.0 and loses against any time after 1970.
  FileRecord unparsable = record("/x/z.txt", time);
  // The created time is compared first, so 0.0 loses to 1.0 even though this record's modified
  // time is decades later and its path is greater.
  unparsable.created_at = "not a time";
  EXPECT_EQ(choose_actual({unparsable, record("/x/a.txt", "1970-01-01T00:00:01+00:00")}).path,
            "/x/a.txt");
  // Modified time decides when created times tie; accessed when both tie.
  FileRecord newer_modified = record("/x/a.txt", time);
  // One second is enough to win. The path "/x/a.txt" would lose to "/x/z.txt" if the times were
  // equal, so the result shows that the time decided.
  newer_modified.modified_at = "2024-05-01T10:00:01+02:00";
  EXPECT_EQ(choose_actual({record("/x/z.txt", time), newer_modified}).path, "/x/a.txt");
  FileRecord newer_accessed = record("/x/a.txt", time);
  newer_accessed.accessed_at = "2024-05-01T10:00:01+02:00";
  EXPECT_EQ(choose_actual({record("/x/z.txt", time), newer_accessed}).path, "/x/a.txt");
}

TEST(RankingTest, EmptyGroupIsRefused) {
  try {
    choose_actual({});
    FAIL() << "no error";
  } catch (const ValidationError& e) {
    EXPECT_STREQ(e.what(), "Cannot choose an Actual file from an empty group.");
  }
}

TEST(RankingTest, DuplicatesLeaveOutEveryRecordWithTheActualsPath) {
  const std::string time = "2024-05-01T10:00:00+02:00";
  FileRecord twice_first = record("/x/a.txt", time);
  // The inode is not part of the rank key, so it tells the two records apart without affecting
  // their order.
  twice_first.inode = 1;
  FileRecord twice_second = twice_first;
  twice_second.inode = 2;
  const FileRecord other = record("/x/b.txt", time);
  const std::vector<FileRecord> group = {twice_first, other, twice_second};

  // The second record has another inode but the same path as the Actual, so it is left out as
  // well.
  EXPECT_EQ(paths_of(order_duplicates(group, twice_first)), std::vector<std::string>{"/x/b.txt"});
  const std::vector<FileRecord> both = order_duplicates(group, other);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].inode, 1u);  // equal keys keep their input order
  EXPECT_EQ(both[1].inode, 2u);
  // The first of equal keys is the Actual, as a stable sort would put it first.
  EXPECT_EQ(choose_actual({twice_first, twice_second}).inode, 1u);
}
}  // namespace quillmere
