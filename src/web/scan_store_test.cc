/*
 * Tests the store that keeps duplicate-scan results and answers for their summaries, groups and
 * cleanup candidates. Scans reach it in two ways: load_existing finds report files in review
 * folders under a root, and add takes a result held in memory. Most tests build a small result
 * with scan(), put it on disk through the fixture's write helpers or add it directly, and compare
 * the answers as exact JSON text. File times matter throughout: the age given to a report decides
 * its rank when loading, and a file changed after loading must be refused. Tests that change a
 * file therefore sleep first, so that its new time differs.
 */
#include "web/scan_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/errors.h"
#include "scanning/scan_run.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
namespace fs = std::filesystem;

// Builds a record without touching the disk. The name is what follows the last slash: in
// "/data/a.txt" that slash is at 5, so the name starts at 6 and is "a.txt". Without a slash, npos
// + 1 wraps to 0 and the whole path becomes the name.
FileRecord stored_file(const std::string& path, std::int64_t size) {
  FileRecord record;
  record.path = path;
  record.name = path.substr(path.rfind('/') + 1);
  record.normalized_name = record.name;
  record.extension = "txt";
  record.size_bytes = size;
  record.created_at = record.modified_at = record.accessed_at = "2024-05-01T10:20:30+02:00";
  record.inode = 42;
  return record;
}

// Makes a finished scan with one duplicate pair and one cleanup candidate. `root` only shapes the
// review folder named in the summary; nothing is written there, so a test can tell that folder
// from the place where it puts the report.
ScanResult scan(const std::string& scan_id, const std::string& completed_at,
                const std::string& root = "/home/me") {
  ScanResult result;
  result.summary.scan_id = scan_id;
  result.summary.started_at = completed_at;
  result.summary.completed_at = completed_at;
  result.summary.review_folder = root + "/Quillmere_Review_" + scan_id;
  DuplicateGroup group;
  group.group_id = "group_001";
  group.classification = CONFIRMED;
  group.confidence = 100;
  // The scan id in the reason makes the groups of two scans differ in their text, so an answer
  // taken from the wrong scan would show.
  group.reason = "Same content (" + scan_id + ").";
  group.recommended_action = "Keep the Actual.";
  group.actual = stored_file("/data/a.txt", 10);
  group.duplicates = {stored_file("/data/b.txt", 10)};
  group.candidates = {group.actual, group.duplicates[0]};
  result.groups = {group};
  CleanupCandidate candidate;
  candidate.candidate_id = "cleanup_001";
  candidate.classification = OFFICE_TEMP_LOCK_FILE;
  candidate.confidence = 100;
  candidate.reason = "Office lock file.";
  candidate.recommended_action = "Delete it when Office is closed.";
  candidate.record = stored_file("/data/~$report.docx", 162);
  result.cleanup_candidates = {candidate};
  result.records = {group.actual, group.duplicates[0], candidate.record};
  return result;
}

// A copy of `result`, whose groups hold their own members.
ScanResult copy_of(const ScanResult& result) {
  // Copies member by member, so a member added to ScanResult must be added here too, or the copies
  // lose it silently.
  ScanResult copy;
  copy.summary = result.summary;
  copy.records = result.records;
  copy.groups = result.groups;
  copy.cleanup_candidates = result.cleanup_candidates;
  copy.ignored = result.ignored;
  copy.errors = result.errors;
  copy.written_report = result.written_report;
  return copy;
}

// `result` with `count` groups, each with its own id and reason, in place of its one group.
ScanResult with_groups(const ScanResult& original, int count) {
  ScanResult result = copy_of(original);
  // Taken by value because the list it comes from is cleared next; a reference would dangle. The
  // original needs at least one group.
  const DuplicateGroup group = result.groups[0];
  result.groups.clear();
  // Counting from 1 makes the last reason carry `count` itself: with 3000 groups it is "Same
  // content (3000).", which a later test alters to change the very end of the list.
  for (int i = 1; i <= count; ++i) {
    result.groups.push_back(group);
    result.groups.back().group_id = "group_" + std::to_string(i);
    result.groups.back().reason = "Same content (" + std::to_string(i) + ").";
  }
  return result;
}

// Replaces the last occurrence only. Text that is not found throws, so a test case meant to differ
// from its base cannot silently stay equal to it.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.rfind(from);
  if (at == std::string::npos) throw std::logic_error("not in the text: " + from);
  return text.replace(at, from.size(), to);
}

// The expected answer for groups: an object with that single member, printed by the same json_text
// that writes the test reports.
std::string expected_groups_text(const ScanResult& result) {
  return json_text(Json{{"groups", to_json(result).at("groups")}});
}

// gtest builds a new fixture object for each test, so every test starts with an empty store of its
// own.
class ScanStoreTest : public TempTreeTest {
 protected:
  // A review folder in the root holding the report of `result`; its report file gets the
  // modification time `age_seconds` before now.
  std::string write_report(const ScanResult& result, int age_seconds,
                           const std::string& folder_name = "") {
    Json report = {{"scan_id", result.summary.scan_id},
                   {"phase", result.summary.phase},
                   {"summary", to_json(result.summary)},
                   {"groups", to_json(result).at("groups")},
                   {"cleanup_candidates", to_json(result).at("cleanup_candidates")},
                   {"note", "Quillmere detects duplicate candidates locally."}};
    // Without a folder name the report goes where load_existing looks, under the
    // "Quillmere_Review_" prefix; a test passes its own name to try other places or to store one
    // scan id twice.
    return write_report_text(
        folder_name.empty() ? "Quillmere_Review_" + result.summary.scan_id : folder_name,
        json_text(report), age_seconds);
  }
  std::string write_report_text(const std::string& folder_name, const std::string& text,
                                int age_seconds) {
    const std::string report = write(folder_name + "/01_Reports/quillmere_report.json", text);
    // Set after the write, since writing moves the modification time to now. A larger age means an
    // older report.
    fs::last_write_time(report, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
    return report;
  }
  ScanStore store;
};

TEST_F(ScanStoreTest, AnEmptyHomeFolderGivesAnEmptyStore) {
  make_dir("Documents");
  store.load_existing(root());
  EXPECT_FALSE(store.latest());
  EXPECT_TRUE(store.list().empty());
  EXPECT_FALSE(store.get_summary(""));
  // A root that does not exist counts as an empty one; no exception is expected.
  store.load_existing(path("no such folder"));
  EXPECT_TRUE(store.list().empty());
}

TEST_F(ScanStoreTest, OnlyTheNewestReportFilesAreReadAndTheNewestUsableIsLatest) {
  for (int i = 0; i < 30; ++i) {
    const std::string id = "2024-05-01_10-00-" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    // All thirty share one completed_at, so only the file times, from 3000 down to 100 seconds
    // ago, can rank them.
    write_report(scan(id, "2024-05-01T10:00:00+02:00"), 100 * (30 - i));  // i = 29 is newest
  }
  // Puts broken text in the folder of i = 29 and makes it newer still. The 25 files tried are then
  // 29 down to 5; 29 fails, which leaves the 24 scans from 28 down to 5.
  write_report_text("Quillmere_Review_2024-05-01_10-00-29", "{ not json", 1);

  store.load_existing(root());
  const std::vector<SharedSummary> scans = store.list();
  EXPECT_EQ(scans.size(), 24u);  // the corrupt newest still counts towards the 25
  EXPECT_EQ(store.latest()->at("scan_id"), "2024-05-01_10-00-28");
  EXPECT_TRUE(store.get_summary("2024-05-01_10-00-05"));
  EXPECT_FALSE(store.get_summary("2024-05-01_10-00-04"));  // 26th newest: never tried
}

TEST_F(ScanStoreTest, UnusableReportsAreSkipped) {
  // A summary alone is enough for a usable report. Each lambda below changes its own copy of this
  // base in one member, so that member is the only reason for the report to be skipped.
  const Json good = {{"summary", to_json(scan("good", "2024-01-01T00:00:00+00:00").summary)}};
  const auto with_summary = [&](const char* key, const Json& value) {
    Json report = good;
    report["summary"][key] = value;
    return json_text(report);
  };
  const auto without_summary_member = [&](const char* key) {
    Json report = good;
    report["summary"].erase(key);
    return json_text(report);
  };
  const std::string cases[] = {
      "",
      "[]",
      "{\"summary\": {\"scan_id\": \"caf\xff\"}}",  // not UTF-8
      "{\"summary\": 3}",
      "{\"groups\": []}",
      without_summary_member("scan_id"),
      with_summary("scan_id", ""),
      with_summary("scan_id", nullptr),
      with_summary("scan_id", false),
      with_summary("scan_id", 0),
      without_summary_member("review_folder"),
      with_summary("review_folder", ""),
      with_summary("review_folder", 7),
  };
  // The age also names the folder, which keeps the reports apart. Thirteen cases get the ages 10
  // to 22, fewer than the 25 files that are tried, so none is left out merely for its age.
  int age = 10;
  for (const std::string& text : cases) {
    write_report_text("Quillmere_Review_" + std::to_string(age), text, age);
    ++age;
  }
  store.load_existing(root());
  EXPECT_TRUE(store.list().empty());
  EXPECT_FALSE(store.latest());

  write_report_text("Quillmere_Review_good", json_text(good), 1);  // the cases' common base
  store.load_existing(root());
  EXPECT_EQ(store.latest()->at("scan_id"), "good");
}

// Beyond its scan id and review folder, a report is served as it stands: a summary member of
// any kind or unknown to the program, and lists of any content.
TEST_F(ScanStoreTest, AReportIsServedAsItStands) {
  const std::string summary =
      R"({"review_folder": "/r", "total_files": "many", "added_by_hand": [1, {"a": null}], )"
      R"("scan_id": "as-is"})";
  const std::string groups = R"([{"group_id": "g", "no": "record"}, 3])";
  write_report_text("Quillmere_Review_as_is",
                    "{\"summary\": " + summary + ", \"groups\": " + groups +
                        ", \"cleanup_candidates\": {\"x\": true}}",
                    5);
  write_report_text("Quillmere_Review_scalar",
                    R"({"summary": {"scan_id": "scalar", "review_folder": "/s"}, )"
                    R"("groups": null, "cleanup_candidates": -1.5e3 })",
                    6);
  store.load_existing(root());
  EXPECT_EQ(*store.get_summary("as-is"), Json::parse(summary));
  EXPECT_EQ(json_text(*store.get_summary("as-is")), json_text(Json::parse(summary)));  // in order
  // The list keeps the spacing it has in the file, on one line, inside a freshly written wrapper.
  // The first * takes the answer for a known scan, the second the text it points to.
  EXPECT_EQ(**store.get_groups("as-is"), "{\n  \"groups\": " + groups + "\n}");
  EXPECT_EQ(**store.get_cleanup_candidates("as-is"),
            "{\n  \"cleanup_candidates\": {\"x\": true}\n}");
  EXPECT_EQ(**store.get_groups("scalar"), "{\n  \"groups\": null\n}");
  // The number keeps its spelling, where parsing and printing it again could change it, and the
  // blank after it in the file is not part of the answer.
  EXPECT_EQ(**store.get_cleanup_candidates("scalar"), "{\n  \"cleanup_candidates\": -1.5e3\n}");
}

TEST_F(ScanStoreTest, OnlyReviewFoldersDirectlyInTheRootAreFound) {
  // Four reports that must not be found where they stand: one folder too deep, one in lower case,
  // one without the final underscore and one under another name. The last is reached all the same,
  // through a link in the root that has the right name.
  write_report(scan("nested", "2024-01-01T00:00:00+00:00"), 10, "sub/Quillmere_Review_nested");
  write_report(scan("lower", "2024-01-01T00:00:00+00:00"), 10, "quillmere_review_lower");
  write_report(scan("nounderscore", "2024-01-01T00:00:00+00:00"), 10, "Quillmere_Reviewx");
  write_report(scan("linked", "2024-01-01T00:00:00+00:00"), 10, "elsewhere/linked");
  symlink("Quillmere_Review_linked", path("elsewhere/linked"));
  store.load_existing(root());
  const std::vector<SharedSummary> scans = store.list();
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0]->at("scan_id"), "linked");
  // The review folder is the one named in the summary, not where the report was found.
  EXPECT_EQ(store.get_review_folder("linked"), "/home/me/Quillmere_Review_linked");
}

TEST_F(ScanStoreTest, AReportWithoutGroupsOrCandidatesLoadsWithEmptyLists) {
  const ScanResult result = scan("bare", "2024-01-01T00:00:00+00:00");
  write_report_text("Quillmere_Review_bare", json_text(Json{{"summary", to_json(result.summary)}}), 5);
  store.load_existing(root());
  // A list missing from the report becomes an empty one, while a list given as null in the file is
  // served as null.
  EXPECT_EQ(**store.get_groups("bare"), "{\n  \"groups\": []\n}");
  EXPECT_EQ(**store.get_cleanup_candidates("bare"), "{\n  \"cleanup_candidates\": []\n}");
}

TEST_F(ScanStoreTest, OfTwoReportsWithOneScanIdTheOlderStays) {
  // Both reports carry the same scan id, so completed_at is what shows which of them was kept: the
  // one whose file is 50 seconds old, not the one of 10 seconds.
  write_report(scan("same", "2024-01-01T00:00:00+00:00"), 50, "Quillmere_Review_old");
  ScanResult newer = scan("same", "2024-02-02T00:00:00+00:00");
  write_report(newer, 10, "Quillmere_Review_new");
  store.load_existing(root());
  ASSERT_EQ(store.list().size(), 1u);
  EXPECT_EQ(store.latest()->at("completed_at"), "2024-01-01T00:00:00+00:00");
}

TEST_F(ScanStoreTest, LoadedAndAddedScansAreServedAlike) {
  const ScanResult result = scan("2024-05-01_10-20-30", "2024-05-01T10:25:00+02:00");
  write_report(result, 5);
  store.load_existing(root());
  // The second store never sees the root. It gets the result directly, and scan() names no report
  // file in it, yet its answers must match those of the loaded store character for character.
  ScanStore fresh;
  fresh.add(result);
  for (ScanStore* s : {&store, &fresh}) {
    EXPECT_EQ(**s->get_groups("2024-05-01_10-20-30"), expected_groups_text(result));
    EXPECT_EQ(json_text(*s->get_summary("2024-05-01_10-20-30")),
              json_text(to_json(result.summary)));
    EXPECT_EQ(**s->get_cleanup_candidates("2024-05-01_10-20-30"),
              json_text(Json{{"cleanup_candidates", to_json(result).at("cleanup_candidates")}}));
  }
  // An id that differs in its last digit is unknown, and an unknown id gives an empty answer
  // instead of an exception.
  EXPECT_FALSE(store.get_groups("2024-05-01_10-20-31"));
  EXPECT_FALSE(store.get_cleanup_candidates("2024-05-01_10-20-31"));
  EXPECT_FALSE(store.get_review_folder("2024-05-01_10-20-31"));
}

// A loaded scan's answers are read from its report file, which may change after the load.
TEST_F(ScanStoreTest, AnAnswerOfAReportChangedSinceLoadIsRefusedEvenWhenKept) {
  const ScanResult result = scan("changed", "2024-05-01T10:25:00+02:00");
  const std::string report = write_report(result, 5);
  store.load_existing(root());
  EXPECT_EQ(**store.get_groups("changed"), expected_groups_text(result));  // now kept in memory
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // file times move in steps
  // A line break at the end leaves the JSON valid and the lists where they were, so the refusal
  // comes from the file having changed, not from its content being unreadable.
  std::ofstream(report, std::ios::app) << "\n";
  EXPECT_THROW(store.get_groups("changed"), ReportChangedError);
  // The candidates were not asked for before the change, so the refusal covers both a text already
  // kept and one still to be read.
  EXPECT_THROW(store.get_cleanup_candidates("changed"), ReportChangedError);
  EXPECT_EQ(store.get_summary("changed")->at("scan_id"), "changed");  // kept in memory, still served
}

TEST_F(ScanStoreTest, AnAddedScanIsLatestWhileTheListFollowsCompletedAt) {
  write_report(scan("b", "2024-05-02T10:00:00+02:00"), 20);
  write_report(scan("a", "2024-05-03T10:00:00+02:00"), 10);
  store.load_existing(root());
  EXPECT_EQ(store.latest()->at("scan_id"), "a");

  // From here on "latest" and the first of the list part ways: latest is the scan added last,
  // whatever its completed_at says.
  store.add(scan("c", "2024-05-01T10:00:00+02:00"));  // finished after a clock change
  EXPECT_EQ(store.latest()->at("scan_id"), "c");
  ScanResult untimed = scan("d", "");
  store.add(untimed);
  store.add(scan("e", "2024-05-02T10:00:00+02:00"));  // ties with b, stored after it
  std::vector<std::string> order;
  for (const SharedSummary& summary : store.list()) order.push_back(summary->at("scan_id"));
  // Newest completed_at first: a on 3 May, then b and e on 2 May in the order they were stored,
  // then c on 1 May. The empty time of d sorts last.
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "e", "c", "d"}));

  // Replacing a scan keeps its place and makes it latest again.
  store.add(scan("b", "2024-05-02T10:00:00+02:00", "/elsewhere"));
  EXPECT_EQ(store.latest()->at("scan_id"), "b");
  // The other root shows that the new summary replaced the old one, although b still stands before
  // e.
  EXPECT_EQ(store.get_review_folder("b"), "/elsewhere/Quillmere_Review_b");
  order.clear();
  for (const SharedSummary& summary : store.list()) order.push_back(summary->at("scan_id"));
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "e", "c", "d"}));
}

TEST_F(ScanStoreTest, AResultWithTextThatIsNotUtf8IsNotStored) {
  ScanResult result = scan("bad", "2024-05-01T10:00:00+02:00");
  FileRecord actual = result.groups[0].actual;
  // In UTF-8 the byte E9 opens a sequence of three bytes; here the text ends after it, so the path
  // cannot be written as JSON.
  actual.path = "/data/caf\xe9";
  result.groups[0].actual = actual;
  EXPECT_THROW(store.add(result), ValidationError);
  // The failed add must leave no trace: the scan is not found by its id, and it has not become the
  // latest.
  EXPECT_FALSE(store.get_summary("bad"));
  EXPECT_FALSE(store.latest());
}
}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {
TEST_F(ScanStoreTest, AScanIsServedFromItsOwnReportFileWithTheAnswersOfItsLists) {
  write("tree/photo.jpg", "the same bytes");
  write("tree/photo (1).jpg", "the same bytes");
  // Its content matches no other file, so it must not add to the one group expected below.
  write("tree/Caf\u00e9 \"notes\".txt", "other bytes");
  write("tree/~$report.docx", std::string(162, 'x'));
  ScanRequest request;
  request.folders = {path("tree")};
  // The output lies beside the scanned tree, not in it, so the scan's own report is not among the
  // files it looks at.
  request.output_root = path("out");
  const ScanResult result = scan_folders(request);
  ASSERT_EQ(result.groups.size(), 1u);
  ASSERT_EQ(result.cleanup_candidates.size(), 1u);

  store.add(result);
  const std::string& id = result.summary.scan_id;
  EXPECT_EQ(**store.get_groups(id), *groups_text(result.groups));
  EXPECT_EQ(**store.get_cleanup_candidates(id), *cleanup_candidates_text(result.cleanup_candidates));
  // Served from the file, not from texts in memory: a change to it is noticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // file times move in steps
  std::ofstream(result.summary.review_folder + "/01_Reports/quillmere_report.json", std::ios::app)
      << "\n";
  EXPECT_THROW(store.get_groups(id), ReportChangedError);
}

// The scan tells where its report's lists lie; that is trusted only while the file is as the
// scan left it. Changed since (same size), it is compared, and its other lists are not served.
TEST_F(ScanStoreTest, AReportChangedAfterTheScanWroteItIsNotTakenAtItsWord) {
  write("tree/photo.jpg", "the same bytes");
  write("tree/photo (1).jpg", "the same bytes");
  ScanRequest request;
  request.folders = {path("tree")};
  request.output_root = path("out");
  const ScanResult result = scan_folders(request);
  ASSERT_EQ(result.groups.size(), 1u);
  // Without this the test would not reach its subject, which is how the store treats what the scan
  // says of the file it wrote.
  ASSERT_TRUE(result.written_report);
  const std::string report = result.summary.review_folder + "/01_Reports/quillmere_report.json";
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // file times move in steps
  // Only letter case changes, so the file keeps its size, and just its time and content tell that
  // it is no longer the one the scan wrote. This happens before add, which must then find the
  // difference.
  write(report, replaced(read(report), "Same SHA-256 hash", "Same SHA-256 HASH"));

  store.add(result);
  // The answer has the scan's own "hash", not the "HASH" now in the file.
  EXPECT_EQ(**store.get_groups(result.summary.scan_id), *groups_text(result.groups));
}

// Whatever stands at the report path, an added scan's answers are its own lists; only a file
// that holds exactly them serves it.
TEST_F(ScanStoreTest, AnAddedScanWhoseReportDoesNotHoldItsListsKeepsTheirTexts) {
  const ScanResult one = scan("s", "2024-05-01T10:25:00+02:00");
  const ScanResult many = with_groups(one, 3000);  // lists longer than a block of the comparison
  const auto report_of = [](const ScanResult& result) {
    return json_text(Json{{"scan_id", result.summary.scan_id},
                          {"phase", result.summary.phase},
                          {"summary", to_json(result.summary)},
                          {"groups", to_json(result).at("groups")},
                          {"cleanup_candidates", to_json(result).at("cleanup_candidates")},
                          {"note", "Quillmere detects duplicate candidates locally."}});
  };
  struct Case {
    std::string name;
    const ScanResult* result;
    std::optional<std::string> text;  // nullopt: nothing at the report path
    // True when the file holds both lists exactly, so the store serves from it and notices later
    // changes; false when the store must keep the texts itself.
    bool held;
  };
  const std::string text = report_of(one);
  const std::string large = report_of(many);
  // The cases differ from the added lists at the start, at the far end, or by their length.
  // Changing only the last of 3000 groups catches a comparison that stops after its first block,
  // and "without candidates" shows that one matching list is not enough.
  const std::vector<Case> cases = {
      {"exact", &one, text, true},
      {"exact with long lists", &many, large, true},
      {"missing", &one, std::nullopt, false},
      {"another group", &one, replaced(text, "Same content (s).", "Same content (t)."), false},
      {"another last group", &many, replaced(large, "(3000)", "(3001)"), false},
      {"another candidate", &one, replaced(text, "Office lock file.", "Office lock file!"), false},
      {"without candidates", &one,
       json_text(Json{{"summary", to_json(one.summary)}, {"groups", to_json(one).at("groups")}}),
       false},
      {"cut short", &many, large.substr(0, large.size() / 2), false},
      {"an extra group", &one, report_of(with_groups(one, 2)), false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanResult result = copy_of(*c.result);
    // Each case gets its own id because all share one store. The report still says "s" in its
    // summary, so the held cases also show that only the lists have to match.
    result.summary.scan_id = "scan" + std::to_string(++n);
    const std::string report = path(result.summary.scan_id + ".json");
    if (c.text) write(result.summary.scan_id + ".json", *c.text);
    // The first path is never written, so the store has to pick the report by its key, not by its
    // position.
    result.summary.report_paths = {{"scan_summary_json", path("summary.json")},
                                   {"report_json", report}};
    store.add(result);
    const std::string groups = *groups_text(result.groups);
    const std::string candidates = *cleanup_candidates_text(result.cleanup_candidates);
    EXPECT_EQ(**store.get_groups(result.summary.scan_id), groups);
    EXPECT_EQ(**store.get_cleanup_candidates(result.summary.scan_id), candidates);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Overwrites the report, or creates it in the "missing" case, after the answers were fetched
    // once. A scan served from its file must now refuse, while one with its own texts must answer
    // as before.
    write(result.summary.scan_id + ".json", "{}");
    if (c.held) {
      EXPECT_THROW(store.get_groups(result.summary.scan_id), ReportChangedError);
    } else {
      EXPECT_EQ(**store.get_groups(result.summary.scan_id), groups);
    }
  }
}
}  // namespace
}  // namespace quillmere
