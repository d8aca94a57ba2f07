/*
 * Runs duplicate detection end to end on small real files and checks the groups, events, errors
 * and totals that come back. Each test builds records through the fixture, which writes a file,
 * reads its metadata and, where a digest has to be unavailable, deletes the file again before
 * detection starts. Size decides which records meet at all, so the lengths of the content strings
 * matter as much as their text: unrelated cases within one test are given different lengths to
 * keep them apart. Group members borrow from the result's records, so each result stays alive
 * while its groups are examined.
 */
#include "detection/grouping.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanning/file_metadata.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

class GroupingTest : public TempTreeTest {
 protected:
  // A real file and its record; `time` (when given) becomes its created, modified and
  // accessed time.
  FileRecord file(const std::string& relative, const std::string& content,
                  const std::string& time = {}) {
    // The file is written before its metadata is collected, so the record's size is that of
    // `content`. Without `time` the record keeps the times collected from disk, so a test that
    // depends on the order of times has to pass them.
    FileRecord record = collect_file_metadata(write(relative, content));
    if (!time.empty()) record.created_at = record.modified_at = record.accessed_at = time;
    return record;
  }
  // The record of a file that is gone by the time it is hashed.
  FileRecord vanished(const std::string& relative, const std::string& content) {
    // The metadata is taken while the file still exists. The record therefore keeps its size and
    // can share a size class, but opening it for hashing fails and it stays without a digest.
    FileRecord record = file(relative, content);
    std::filesystem::remove(record.path);
    return record;
  }
  template <typename Record>  // FileRecord or GroupMember
  std::vector<std::string> relative(const std::vector<Record>& records) const {
    std::vector<std::string> paths;
    // Binding to `const FileRecord&` lets one loop serve both plain records and group members.
    // Cutting off the root's length leaves the slash after it, so expected paths begin with "/".
    for (const FileRecord& record : records) paths.push_back(record.path.substr(root().size()));
    return paths;
  }
  MatchResult detect(std::vector<FileRecord> records) {
    // Progress is reported on the calling thread, so the callback can write to the fixture without
    // a lock.
    return detect_duplicate_groups(std::move(records), [this](std::string_view event, const ProgressValues& values) {
      events.push_back(std::string(event));
      // The count has to be the event's first value and a 64-bit integer: `at` throws if there is
      // no value, and `std::get` throws on another type.
      if (event == "groups_found") groups_found = std::get<std::int64_t>(values.at(0).second);
    });
  }
  // Nothing clears this between calls, so a test that calls `detect` twice sees the events of both
  // runs here, while `groups_found` holds the latest count.
  std::vector<std::string> events;
  // Starts at -1 so that an event reporting zero groups can be told from no event at all.
  std::int64_t groups_found = -1;
};

TEST_F(GroupingTest, WorkedExample) {
  // Only the lengths 52000 and 120 occur more than once, so five of the six files are hashing
  // candidates.
  std::string report(52000, 'r'), notes(120, 'n'), plan(300, 'p');
  MatchResult result = detect({
      file("Users/ana/Downloads/Report.pdf", report),
      file("Users/ana/Downloads/Report (1).pdf", report),
      file("Users/ana/Desktop/Report copy.pdf", report),
      file("Users/ana/Desktop/notes.txt", notes),
      vanished("Users/ana/Downloads/notes copy.txt", notes),
      file("Users/ana/Desktop/plan.txt", plan),
  });
  ASSERT_EQ(result.groups.size(), 2u);
  const DuplicateGroup& confirmed = result.groups[0];
  EXPECT_EQ(confirmed.group_id, "group_001");
  EXPECT_EQ(confirmed.classification, "confirmed_duplicate");
  EXPECT_EQ(confirmed.confidence, 100);
  EXPECT_EQ(confirmed.reason, "Same SHA-256 hash and same file size.");
  EXPECT_EQ(confirmed.recommended_action,
            "Review, then approve duplicate files for Quillmere Vault if desired.");
  EXPECT_THAT(relative(std::vector{confirmed.actual}), ElementsAre("/Users/ana/Downloads/Report.pdf"));
  // Candidates include the Actual and come in path order: "Report (1).pdf" precedes "Report.pdf"
  // because a space sorts before a dot. Duplicates leave the Actual out, hence three here and two
  // below.
  EXPECT_THAT(relative(confirmed.candidates),
              ElementsAre("/Users/ana/Desktop/Report copy.pdf", "/Users/ana/Downloads/Report (1).pdf",
                          "/Users/ana/Downloads/Report.pdf"));
  EXPECT_EQ(confirmed.duplicates.size(), 2u);

  const DuplicateGroup& likely = result.groups[1];
  EXPECT_EQ(likely.group_id, "group_002");
  EXPECT_EQ(likely.classification, "very_likely_duplicate");
  // The names match at 100%, yet the confidence stays at 99, which keeps 100 for equal digests.
  // The reason text still gives the uncapped similarity.
  EXPECT_EQ(likely.confidence, 99);
  EXPECT_EQ(likely.reason,
            "Same file size and extension with normalized name similarity up to 100%; hash was "
            "unavailable for at least one file.");
  EXPECT_EQ(likely.recommended_action,
            "Review carefully, then approve for Quillmere Vault only if these are redundant.");
  EXPECT_THAT(relative(likely.candidates),
              ElementsAre("/Users/ana/Desktop/notes.txt", "/Users/ana/Downloads/notes copy.txt"));

  EXPECT_EQ(groups_found, 2);
  EXPECT_EQ(events.back(), "groups_found");
  // Counts successes only: three reports and notes.txt. The fifth candidate fails and appears in
  // `errors` instead.
  EXPECT_EQ(result.hashed_file_count, 4);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].message, "file missing before hash");
  EXPECT_THAT(relative(result.records),
              ElementsAre("/Users/ana/Downloads/Report.pdf", "/Users/ana/Downloads/Report (1).pdf",
                          "/Users/ana/Desktop/Report copy.pdf", "/Users/ana/Desktop/notes.txt",
                          "/Users/ana/Downloads/notes copy.txt", "/Users/ana/Desktop/plan.txt"));
  EXPECT_TRUE(result.records[3].sha256);
  EXPECT_FALSE(result.records[4].sha256);
  EXPECT_FALSE(result.records[5].sha256);  // size 300 occurs once: never hashed
}

TEST_F(GroupingTest, RankingExamplesChooseTheActual) {
  std::string report(52000, 'r');
  MatchResult reports = detect({
      file("Users/ana/Downloads/Report copy.pdf", report, "2024-05-02T09:00:00+02:00"),
      file("Users/ana/Documents/Report.pdf", report, "2024-05-01T10:00:00+02:00"),
      file("Users/ana/Desktop/Report (1).pdf", report, "2024-05-03T08:00:00+02:00"),
  });
  ASSERT_EQ(reports.groups.size(), 1u);
  EXPECT_THAT(relative(std::vector{reports.groups[0].actual}), ElementsAre("/Users/ana/Documents/Report.pdf"));
  EXPECT_THAT(relative(reports.groups[0].duplicates),
              ElementsAre("/Users/ana/Desktop/Report (1).pdf", "/Users/ana/Downloads/Report copy.pdf"));

  std::string photo(4000, 'i');
  // The three modified times are the same instant, 10:00 UTC, written with different offsets.
  // Creation is 10:30 UTC for Pictures and Desktop and 10:00 UTC for Downloads, so the texts
  // differ even where the instants agree.
  FileRecord downloads = file("Users/ana/Downloads/IMG_0042.JPG", photo, "2024-06-01T12:00:00+02:00");
  FileRecord pictures = file("Users/ana/Pictures/IMG_0042.JPG", photo, "2024-06-01T10:00:00+00:00");
  pictures.created_at = "2024-06-01T10:30:00+00:00";
  FileRecord desktop = file("Users/ana/Desktop/IMG_0042.JPG", photo, "2024-06-01T12:00:00+02:00");
  desktop.created_at = "2024-06-01T12:30:00+02:00";
  MatchResult photos = detect({downloads, pictures, desktop});
  ASSERT_EQ(photos.groups.size(), 1u);
  EXPECT_THAT(relative(std::vector{photos.groups[0].actual}), ElementsAre("/Users/ana/Desktop/IMG_0042.JPG"));
  // This is ranking order, not path order, which would put Downloads before Pictures. The
  // Downloads copy comes last although it was created earliest.
  EXPECT_THAT(relative(photos.groups[0].duplicates),
              ElementsAre("/Users/ana/Pictures/IMG_0042.JPG", "/Users/ana/Downloads/IMG_0042.JPG"));
}

TEST_F(GroupingTest, GroupsAreOrderedByConfidenceThenProvisionalId) {
  MatchResult result = detect({
      file("c1.bin", "AAAA"), file("c2.bin", "AAAA"),           // confirmed, provisional 001
      file("d1.bin", "BBBBB"), file("d2.bin", "BBBBB"),         // confirmed, provisional 002
      file("abcdefghijkl.txt", "123456"),                       // very likely 003: score 92
      vanished("abcdefghijklmn.txt", "654321"),
      file("notes.txt", "1234567"), vanished("notes copy.txt", "7654321"),  // 004: 100 -> 99
  });
  ASSERT_EQ(result.groups.size(), 4u);
  std::vector<std::string> summary;
  for (const DuplicateGroup& group : result.groups) {
    summary.push_back(group.group_id + " " + std::to_string(group.confidence) + " " +
                      group.candidates[0]->name);
  }
  // The last two groups swap places: provisional 004 has confidence 99 and passes provisional 003
  // with 92. The final ids are given after sorting, so they run without gaps in the new order.
  EXPECT_THAT(summary, ElementsAre("group_001 100 c1.bin", "group_002 100 d1.bin",
                                   "group_003 99 notes copy.txt", "group_004 92 abcdefghijkl.txt"));
  EXPECT_EQ(result.groups[3].reason,
            "Same file size and extension with normalized name similarity up to 92%; hash was "
            "unavailable for at least one file.");
}

TEST_F(GroupingTest, ProvisionalIdsSortAsText) {
  std::vector<FileRecord> records;
  for (int pair = 1; pair <= 1010; ++pair) {
    char content[16];
    // Zero padding makes every content 8 bytes long, so all 2020 files fall into one size class
    // and only their digests separate the pairs.
    std::snprintf(content, sizeof content, "%08d", pair);
    records.push_back(file("a/" + std::to_string(pair), content));
    records.push_back(file("b/" + std::to_string(pair), content));
  }
  MatchResult result = detect(std::move(records));
  ASSERT_EQ(result.groups.size(), 1010u);
  // Both files of a pair are named after its number, so the name identifies the pair whichever
  // file becomes the Actual.
  auto pair_of = [&](std::size_t index) { return result.groups[index].actual->name; };
  // Text order: ..., group_099, group_100, group_1000 ... group_1009, group_101, ...
  EXPECT_EQ(pair_of(98), "99");
  // Ids 001 to 099 fill indexes 0 to 98, which puts 100 at index 99. The ids 1000 to 1009 extend
  // the text "100", so they take indexes 100 to 109 and push 101 to index 110.
  EXPECT_EQ(pair_of(99), "100");
  EXPECT_EQ(pair_of(100), "1000");
  EXPECT_EQ(pair_of(109), "1009");
  EXPECT_EQ(pair_of(110), "101");
  // Pair 1000 sits at this index but carries the final id 101: numbering follows the sorted
  // position, not the provisional id.
  EXPECT_EQ(result.groups[100].group_id, "group_101");
  EXPECT_EQ(result.groups[1009].group_id, "group_1010");
}

TEST_F(GroupingTest, EdgeRuleCases) {
  // Only the empty files form a group, and empty-3.txt joins them because equal digests need no
  // matching name or extension. The same.txt pair shows the opposite: two differing digests rule
  // out a group even with identical names. A score of 89 is too low, while the 92 in the ordering
  // test is enough.
  MatchResult result = detect({
      file("empty-1", ""), file("empty-2", ""), file("empty-3.txt", ""),  // zero length: confirmed
      file("x/same.txt", "content-1"), file("y/same.txt", "content-2"),    // different content
      file("notes.txt", "0123456789AB"), vanished("note.txt", "BA9876543210"),  // score 89
      file("photo.jpg", "photo-data"), vanished("photo copy.png", "data-photo"),  // extensions differ
  });
  ASSERT_EQ(result.groups.size(), 1u);
  EXPECT_EQ(result.groups[0].classification, "confirmed_duplicate");
  EXPECT_EQ(result.groups[0].candidates.size(), 3u);
}

TEST_F(GroupingTest, ComponentsAreTransitiveThroughAFileWithoutDigest) {
  // The two files on disk have different digests and so no direct link. Each links to the vanished
  // copy, which has none, and that joins all three. A very-likely group can therefore hold files
  // whose contents are known to differ.
  MatchResult result = detect({
      file("report.txt", "content-A"), file("report (1).txt", "content-B"),
      vanished("report copy.txt", "content-C"),
  });
  ASSERT_EQ(result.groups.size(), 1u);
  EXPECT_EQ(result.groups[0].classification, "very_likely_duplicate");
  EXPECT_EQ(result.groups[0].candidates.size(), 3u);
  EXPECT_EQ(result.groups[0].actual->name, "report.txt");
  EXPECT_EQ(result.groups[0].duplicates.size(), 2u);
}

TEST_F(GroupingTest, RepeatedPathFormsNoVeryLikelyGroupOnItsOwn) {
  FileRecord gone = vanished("gone.txt", "12345");
  // The two records share a size, so both are tried and each adds an error, but they are one path
  // and a very-likely group needs two.
  MatchResult result = detect({gone, gone});
  EXPECT_THAT(result.groups, IsEmpty());
  EXPECT_EQ(result.errors.size(), 2u);
}

// Overlapping scan folders can list one file twice: a confirmed group then lists it twice, and a
// very-likely group counts it once.
TEST_F(GroupingTest, RepeatedPathsKeepTheirOccurrences) {
  FileRecord copy = file("photo copy.jpg", "pixels");
  FileRecord clean = file("photo.jpg", "pixels");
  FileRecord gone = vanished("notes.txt", "12345");
  FileRecord gone_copy = vanished("notes copy.txt", "54321");

  MatchResult alone = detect({copy, copy});
  ASSERT_EQ(alone.groups.size(), 1u);
  EXPECT_THAT(relative(alone.groups[0].candidates), ElementsAre("/photo copy.jpg", "/photo copy.jpg"));
  // Both occurrences are the Actual's own path, and a file is never listed as a duplicate of
  // itself.
  EXPECT_THAT(alone.groups[0].duplicates, IsEmpty());

  MatchResult beside_actual = detect({copy, clean, copy, gone, gone_copy, gone});
  ASSERT_EQ(beside_actual.groups.size(), 2u);
  EXPECT_EQ(beside_actual.groups[0].actual->name, "photo.jpg");
  EXPECT_THAT(relative(beside_actual.groups[0].duplicates), ElementsAre("/photo copy.jpg", "/photo copy.jpg"));
  EXPECT_EQ(beside_actual.groups[1].classification, "very_likely_duplicate");
  EXPECT_THAT(relative(beside_actual.groups[1].candidates), ElementsAre("/notes copy.txt", "/notes.txt"));

  MatchResult as_actual = detect({clean, copy, clean});
  ASSERT_EQ(as_actual.groups.size(), 1u);
  EXPECT_THAT(relative(as_actual.groups[0].candidates),
              ElementsAre("/photo copy.jpg", "/photo.jpg", "/photo.jpg"));
  // Every occurrence of the Actual's path is left out, not just the record that was chosen.
  EXPECT_THAT(relative(as_actual.groups[0].duplicates), ElementsAre("/photo copy.jpg"));
}

TEST_F(GroupingTest, NoSharedSizesNoGroups) {
  MatchResult result = detect({file("a", "1"), file("b", "22"), file("c", "333")});
  EXPECT_THAT(result.groups, IsEmpty());
  EXPECT_EQ(groups_found, 0);
  // No size is shared, so there are no hashing events, but the closing event is still sent with a
  // count of 0.
  EXPECT_THAT(events, ElementsAre("groups_found"));
  EXPECT_THAT(count_by_classification(result.groups),
              ElementsAre(Pair("confirmed_duplicate", 0), Pair("very_likely_duplicate", 0),
                          Pair("possible_duplicate", 0), Pair("name_collision", 0)));
  EXPECT_EQ(estimated_vault_bytes(result.groups), 0);
}

TEST_F(GroupingTest, CountsAndVaultBytes) {
  std::string kilobyte(1000, 'k');
  MatchResult result = detect({
      file("k1", kilobyte), file("k2", kilobyte), file("k3", kilobyte),
      file("notes.txt", "12"), vanished("notes copy.txt", "21"),
  });
  ASSERT_EQ(result.groups.size(), 2u);
  // Two of the three 1000-byte files are duplicates, and one of the two 2-byte notes.
  EXPECT_EQ(estimated_vault_bytes(result.groups), 2000 + 2);
  // The copied groups still borrow their members from `result.records`, so `result` has to outlive
  // them.
  std::vector<DuplicateGroup> groups = result.groups;
  groups.push_back(groups[0]);
  groups.back().classification = "possible_duplicate";
  EXPECT_EQ(estimated_vault_bytes(groups), 2002);  // not a vault classification
  EXPECT_THAT(count_by_classification(groups),
              ElementsAre(Pair("confirmed_duplicate", 1), Pair("very_likely_duplicate", 1),
                          Pair("possible_duplicate", 1), Pair("name_collision", 0)));
}
}  // namespace
}  // namespace quillmere
