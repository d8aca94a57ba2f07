/*
 * Exercises write_report_files against a review folder in a temporary tree and checks what lands
 * on disk: exact CSV and JSON bytes, the returned paths and offsets, and what remains after a
 * failure. The scans are built by hand from fixed values, so no file is scanned or hashed and the
 * expected text can be spelled out. Most tests go through the fixture's write_reports, which
 * creates the folder structure and keeps only the paths. Tests that need the returned report
 * location, or must spoil the folder before the writing starts, call create_review_structure and
 * write_report_files themselves.
 */
#include "reports/report_files.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
// As long as a SHA-256 in hex, but not computed from any content. Only the first group's files
// carry it.
const std::string DIGEST(64, 'a');

// Describes a file that need not exist. The extension is whatever follows the last dot, so
// "notes.txt" gives "txt"; a name without a dot would give the whole name, because npos + 1 wraps
// to 0.
FileRecord file(const std::string& path, const std::string& name, std::int64_t size,
                std::optional<std::string> sha256 = {}) {
  FileRecord record;
  record.path = path;
  record.name = name;
  record.normalized_name = name;
  record.extension = name.substr(name.rfind('.') + 1);
  record.size_bytes = size;
  record.created_at = "2024-05-01T10:00:00+02:00";
  record.modified_at = "2024-05-01T11:00:00+02:00";
  record.accessed_at = "2024-05-01T12:00:00+02:00";
  record.inode = 7;
  record.sha256 = std::move(sha256);
  return record;
}

// The inputs of write_report_files kept together, so that a test can change one part and write
// again.
struct Scan {
  ScanSummary summary;
  std::vector<FileRecord> records;
  std::vector<DuplicateGroup> groups;
  std::vector<CleanupCandidate> cleanup_candidates;
};

// Fixed times keep the output reproducible; completed_at comes back as updated_at in the approval
// state. The phase is left at the default of ScanSummary, which the JSON test expects in the
// report.
Scan empty_scan() {
  Scan scan;
  scan.summary.scan_id = "2024-05-01_10-20-30";
  scan.summary.started_at = "2024-05-01T10:20:30+02:00";
  scan.summary.completed_at = "2024-05-01T10:20:40+02:00";
  scan.summary.scan_folders = {"/u/Downloads"};
  scan.summary.review_folder = "/u/Quillmere_Review_2024-05-01_10-20-30";
  return scan;
}

// Two groups (one whose files have no digest) and one lock file; names with an accent, a
// comma, a double quote and a line break.
Scan small_scan() {
  Scan scan = empty_scan();
  const FileRecord resume = file("/u/Downloads/r\xc3\xa9sum\xc3\xa9.pdf", "r\xc3\xa9sum\xc3\xa9.pdf", 10, DIGEST);
  // Quote, comma and line break each force CSV quoting, and the inner quotes must come out
  // doubled.
  const FileRecord odd = file("/u/Desktop/a \"b\", c\nd.pdf", "a \"b\", c\nd.pdf", 10, DIGEST);
  // Without a digest the record must give null in JSON and an empty field in the CSV.
  const FileRecord notes = file("/u/notes.txt", "notes.txt", 3);
  const FileRecord notes_copy = file("/u/notes copy.txt", "notes copy.txt", 3);
  scan.records = {resume, odd, notes, notes_copy};
  DuplicateGroup first;
  first.group_id = "group_001";
  first.classification = CONFIRMED;
  first.confidence = 100;
  first.reason = "Same size, same SHA-256.";
  first.recommended_action = "Keep the Actual.";
  first.actual = resume;
  first.duplicates = {odd};
  // Lists the Actual last, unlike the CSV report, which takes its rows from actual and then
  // duplicates and does not read candidates.
  first.candidates = {odd, resume};
  // Starts as a copy, so whatever is not overwritten below stays the same as in the first group,
  // such as the recommended action seen in both groups' CSV rows.
  DuplicateGroup second = first;
  second.group_id = "group_002";
  second.classification = VERY_LIKELY;
  second.confidence = 95;
  second.reason = "Similar names.";
  second.actual = notes;
  second.duplicates = {notes_copy};
  second.candidates = {notes_copy, notes};
  scan.groups = {first, second};
  CleanupCandidate lock;
  lock.candidate_id = "cleanup_001";
  lock.classification = OFFICE_TEMP_LOCK_FILE;
  lock.confidence = 100;
  lock.reason = "Office lock file.";
  lock.recommended_action = "Review first.";
  lock.record = file("/u/~$budget.xlsx", "~$budget.xlsx", 162);
  scan.cleanup_candidates = {lock};
  // The counts are set by hand because write_report_files writes the summary as given. Keep them
  // in step with the lists above.
  scan.summary.total_files = 4;
  scan.summary.duplicate_group_count = 2;
  scan.summary.cleanup_candidate_count = 1;
  return scan;
}

// Relative to the review folder, so that the same file can be compared between two folders.
const char* const REPORT_FILES[] = {
    "01_Reports/quillmere_scan_summary.json", "01_Reports/quillmere_scan_records.json",
    "01_Reports/quillmere_report.json",      "01_Reports/quillmere_report.csv",
    "01_Reports/quillmere_cleanup_candidates.csv", "01_Reports/quillmere_report.html",
    "02_Actual/actual_files_index.csv",      "05_Restore_Map/restore_map.json",
    "approval_state.json"};
}  // namespace

class ReportFilesTest : public TempTreeTest {
 protected:
  // Passes no RecordsReport, so write_report_files starts its own. It can be called again on the
  // same folder, which the rewriting test relies on.
  ReportPaths write_reports(const Scan& scan, const std::string& folder = "review") {
    return write_report_files(scan.summary, scan.records, scan.groups, scan.cleanup_candidates,
                              create_review_structure(path(folder)))
        .paths;
  }
};

// ReportPaths is a vector of pairs, so the comparison covers the order as well as the keys and
// paths. Even a scan that found nothing must leave all the files.
TEST_F(ReportFilesTest, ReturnsTheNinePathsInReportOrder) {
  const ReportPaths paths = write_reports(empty_scan());
  const ReportPaths expected = {
      {"scan_summary_json", path("review/01_Reports/quillmere_scan_summary.json")},
      {"scan_records_json", path("review/01_Reports/quillmere_scan_records.json")},
      {"report_json", path("review/01_Reports/quillmere_report.json")},
      {"report_csv", path("review/01_Reports/quillmere_report.csv")},
      {"cleanup_candidates_csv", path("review/01_Reports/quillmere_cleanup_candidates.csv")},
      {"report_html", path("review/01_Reports/quillmere_report.html")},
      {"actual_index_csv", path("review/02_Actual/actual_files_index.csv")},
      {"restore_map_json", path("review/05_Restore_Map/restore_map.json")},
      {"approval_state_json", path("review/approval_state.json")}};
  EXPECT_EQ(paths, expected);
  for (const auto& [key, file_path] : paths) EXPECT_TRUE(exists(file_path)) << key;
}

TEST_F(ReportFilesTest, CsvFilesByteForByte) {
  write_reports(small_scan());
  // Rows end in CRLF, yet the line break inside a quoted name stays a bare LF. Only fields that
  // need it are quoted: the reason with a comma is, "notes copy.txt" with its space is not. The
  // second group's missing digest shows as two commas in a row.
  EXPECT_EQ(read("review/01_Reports/quillmere_report.csv"),
            "\xEF\xBB\xBFgroup_id,classification,confidence,role,path,file_name,extension,size_bytes,"
            "created_at,modified_at,sha256,recommended_action,reason\r\n"
            "group_001,confirmed_duplicate,100,actual,/u/Downloads/r\xc3\xa9sum\xc3\xa9.pdf,"
            "r\xc3\xa9sum\xc3\xa9.pdf,pdf,10,2024-05-01T10:00:00+02:00,2024-05-01T11:00:00+02:00," +
                DIGEST + ",Keep the Actual.,\"Same size, same SHA-256.\"\r\n"
            "group_001,confirmed_duplicate,100,duplicate,\"/u/Desktop/a \"\"b\"\", c\nd.pdf\","
            "\"a \"\"b\"\", c\nd.pdf\",pdf,10,2024-05-01T10:00:00+02:00,2024-05-01T11:00:00+02:00," +
                DIGEST + ",Keep the Actual.,\"Same size, same SHA-256.\"\r\n"
            "group_002,very_likely_duplicate,95,actual,/u/notes.txt,notes.txt,txt,3,"
            "2024-05-01T10:00:00+02:00,2024-05-01T11:00:00+02:00,,Keep the Actual.,Similar names.\r\n"
            "group_002,very_likely_duplicate,95,duplicate,/u/notes copy.txt,notes copy.txt,txt,3,"
            "2024-05-01T10:00:00+02:00,2024-05-01T11:00:00+02:00,,Keep the Actual.,Similar names.\r\n");
  // The byte order mark is a literal of its own here because a hex escape takes in every hex digit
  // after it: the "c" of candidate_id would become part of \xBF. The other headers start with "g",
  // which ends the escape.
  EXPECT_EQ(read("review/01_Reports/quillmere_cleanup_candidates.csv"),
            "\xEF\xBB\xBF" "candidate_id,classification,confidence,path,file_name,extension,size_bytes,"
            "created_at,modified_at,recommended_action,reason\r\n"
            "cleanup_001,office_temp_lock_file,100,/u/~$budget.xlsx,~$budget.xlsx,xlsx,162,"
            "2024-05-01T10:00:00+02:00,2024-05-01T11:00:00+02:00,Review first.,Office lock file.\r\n");
  // One row per group, for its Actual; duplicates do not appear.
  EXPECT_EQ(read("review/02_Actual/actual_files_index.csv"),
            "\xEF\xBB\xBFgroup_id,actual_file_path,classification,confidence,reason\r\n"
            "group_001,/u/Downloads/r\xc3\xa9sum\xc3\xa9.pdf,confirmed_duplicate,100,"
            "\"Same size, same SHA-256.\"\r\n"
            "group_002,/u/notes.txt,very_likely_duplicate,95,Similar names.\r\n");
}

TEST_F(ReportFilesTest, JsonFilesHoldTheRecordsInTheFileFormat) {
  const Scan scan = small_scan();
  write_reports(scan);
  // The expected text is made from a whole Json value, while the report code streams through
  // JsonWriter. Equality therefore holds both ways of writing to the same bytes.
  EXPECT_EQ(read("review/01_Reports/quillmere_scan_summary.json"), json_text(to_json(scan.summary)));

  Json records = Json::array();
  for (const FileRecord& record : scan.records) records.push_back(to_json(record));
  const std::string records_text = read("review/01_Reports/quillmere_scan_records.json");
  EXPECT_EQ(records_text, json_text(Json{{"scan_id", "2024-05-01_10-20-30"}, {"records", records}}));
  EXPECT_NE(records_text.find("r\\u00e9sum\\u00e9.pdf"), std::string::npos);  // escaped, not UTF-8
  // A missing digest keeps its key; notes.txt and its copy have none.
  EXPECT_NE(records_text.find("\"sha256\": null"), std::string::npos);

  Json groups = Json::array();
  for (const DuplicateGroup& group : scan.groups) groups.push_back(to_json(group));
  // Members stand in the order write_report_json writes them, since the texts are compared and not
  // just the parsed values. The note is spelled out, so a change to REPORT_NOTE has to be made
  // here too.
  const Json report = {{"scan_id", "2024-05-01_10-20-30"},
                       {"phase", "full_local_review_flow"},
                       {"summary", to_json(scan.summary)},
                       {"groups", groups},
                       {"cleanup_candidates", Json::array({to_json(scan.cleanup_candidates[0])})},
                       {"note", "Quillmere detects duplicate candidates locally. Only approved "
                                "duplicates can be moved to the recoverable Quillmere Vault."}};
  EXPECT_EQ(read("review/01_Reports/quillmere_report.json"), json_text(report));

  // Written out literally to pin the layout as well: two-space indent, an empty list on one line
  // and no line break at the end.
  EXPECT_EQ(read("review/05_Restore_Map/restore_map.json"),
            "{\n  \"scan_id\": \"2024-05-01_10-20-30\",\n  \"entries\": [],\n"
            "  \"note\": \"Entries are added only after approved duplicates are moved to the "
            "Quillmere Vault.\"\n}");
  EXPECT_EQ(read("review/approval_state.json"),
            "{\n  \"scan_id\": \"2024-05-01_10-20-30\",\n  \"updated_at\": \"2024-05-01T10:20:40+02:00\",\n"
            "  \"groups\": {},\n"
            "  \"note\": \"Approval decisions are stored here before any vault movement.\"\n}");
}

TEST_F(ReportFilesTest, AnEmptyScanWritesHeadersAndEmptyArrays) {
  write_reports(empty_scan());
  EXPECT_EQ(read("review/01_Reports/quillmere_report.csv"),
            "\xEF\xBB\xBFgroup_id,classification,confidence,role,path,file_name,extension,size_bytes,"
            "created_at,modified_at,sha256,recommended_action,reason\r\n");
  EXPECT_EQ(read("review/02_Actual/actual_files_index.csv"),
            "\xEF\xBB\xBFgroup_id,actual_file_path,classification,confidence,reason\r\n");
  // Sixteen bytes are the three of the byte order mark plus the thirteen of "candidate_id,".
  EXPECT_EQ(read("review/01_Reports/quillmere_cleanup_candidates.csv").substr(0, 16),
            "\xEF\xBB\xBF" "candidate_id,");
  EXPECT_EQ(read("review/01_Reports/quillmere_scan_records.json"),
            "{\n  \"scan_id\": \"2024-05-01_10-20-30\",\n  \"records\": []\n}");
  const Json report = parse_json(read("review/01_Reports/quillmere_report.json"));
  EXPECT_EQ(report["groups"], Json::array());
  EXPECT_EQ(report["cleanup_candidates"], Json::array());
  const std::string html = read("review/01_Reports/quillmere_report.html");
  EXPECT_NE(html.find("No duplicate candidates found"), std::string::npos);
  EXPECT_NE(html.find("No cleanup candidates found"), std::string::npos);
}

TEST_F(ReportFilesTest, ASecondWritingKeepsTheApprovalStateAndEmptiesTheRestoreMap) {
  Scan scan = small_scan();
  write_reports(scan);
  const std::string first_state = read("review/approval_state.json");
  // Plants an entry, so that an empty list afterwards proves the restore map was replaced.
  write("review/05_Restore_Map/restore_map.json", R"({"scan_id": "x", "entries": [{}]})");
  // Would show up as a new updated_at if the approval state were written again.
  scan.summary.completed_at = "2024-05-01T10:30:00+02:00";
  scan.summary.report_paths = {{"scan_log", "/u/log"}};
  write_reports(scan);
  EXPECT_EQ(read("review/approval_state.json"), first_state);
  EXPECT_EQ(parse_json(read("review/05_Restore_Map/restore_map.json"))["entries"], Json::array());
  // The extra parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_EQ(parse_json(read("review/01_Reports/quillmere_report.json"))["summary"]["report_paths"],
            (Json{{"scan_log", "/u/log"}}));

  write("other/approval_state.json", "not JSON at all");  // never replaced, even unreadable
  write_reports(scan, "other");
  EXPECT_EQ(read("other/approval_state.json"), "not JSON at all");
}

TEST_F(ReportFilesTest, OneWritingWithTheFinalPathsLeavesWhatTwoWritingsLeave) {
  Scan scan = small_scan();
  const ReviewFolders once = create_review_structure(path("once"));
  const ReviewFolders twice = create_review_structure(path("twice"));
  write_report_files(scan.summary, scan.records, scan.groups, scan.cleanup_candidates, twice);
  // Only the report paths change between the two writings. The approval state, which the second
  // writing leaves alone, can therefore still match the one written once.
  scan.summary.report_paths = {{"scan_summary_json", "/r/s.json"}, {"scan_log", "/r/log.txt"}};
  write_report_files(scan.summary, scan.records, scan.groups, scan.cleanup_candidates, twice);
  const std::optional<WrittenReport> written =
      write_report_files(scan.summary, scan.records, scan.groups, scan.cleanup_candidates, once)
          .report;
  for (const char* file : REPORT_FILES) {
    SCOPED_TRACE(file);
    EXPECT_EQ(read(std::string("once/") + file), read(std::string("twice/") + file));
  }

  // The writer tells where the report and its two lists lie, as the file has them.
  ASSERT_TRUE(written);
  const std::string text = read("once/01_Reports/quillmere_report.json");
  EXPECT_EQ(written->path, path("once/01_Reports/quillmere_report.json"));
  // The status is taken after the flush and before the close, so its size must already be the full
  // length.
  EXPECT_EQ(static_cast<std::size_t>(written->status.st_size), text.size());
  struct stat now {};
  ASSERT_EQ(::stat(written->path.c_str(), &now), 0);
  // The same inode shows that the status belongs to the file now at that path.
  EXPECT_EQ(now.st_ino, written->status.st_ino);
  const Json report = parse_json(text);
  // Empty lists would let the offset checks below pass without showing that any entry lies inside
  // the range.
  ASSERT_FALSE(report["groups"].empty());
  ASSERT_FALSE(report["cleanup_candidates"].empty());
  // The ranges are half-open: begin is at the opening bracket and end is one past the closing one.
  // An empty list "[]" beginning at 100 would end at 102, with its last bracket at 101.
  const auto list_at = [&](std::size_t begin, std::size_t end) {
    EXPECT_EQ(text[begin], '[');
    EXPECT_EQ(text[end - 1], ']');
    return parse_json(text.substr(begin, end - begin));
  };
  EXPECT_EQ(list_at(written->groups_begin, written->groups_end), report["groups"]);
  EXPECT_EQ(list_at(written->cleanup_candidates_begin, written->cleanup_candidates_end),
            report["cleanup_candidates"]);
}

TEST_F(ReportFilesTest, AFailedWriteKeepsTheFilesBeforeIt) {
  const ReviewFolders folders = create_review_structure(path("review"));
  // rmdir removes only empty folders, so the inner one has to go first.
  ASSERT_EQ(::rmdir(folders.actual_aliases.c_str()), 0);
  ASSERT_EQ(::rmdir(folders.actual.c_str()), 0);
  const Scan scan = small_scan();
  try {
    write_report_files(scan.summary, scan.records, scan.groups, scan.cleanup_candidates, folders);
    FAIL() << "wrote the Actual index into a missing folder";
  } catch (const FileSystemError& e) {
    // The message names the final path, although the table is written beside its place first.
    EXPECT_EQ(e.what(), "[Errno 2] No such file or directory: '" +
                            path("review/02_Actual/actual_files_index.csv") + "'");
  }
  // The index is the last of the three tables. Those finished before it are still put in place,
  // and only then is its failure thrown again, which skips the restore map and keeps the HTML
  // report back.
  EXPECT_TRUE(exists("review/01_Reports/quillmere_report.csv"));
  EXPECT_TRUE(exists("review/01_Reports/quillmere_cleanup_candidates.csv"));
  EXPECT_FALSE(exists("review/05_Restore_Map/restore_map.json"));
  EXPECT_FALSE(exists("review/01_Reports/quillmere_report.html"));
  // The HTML report, written beside its place meanwhile, leaves nothing behind either.
  for (const auto& entry : std::filesystem::directory_iterator(path("review/01_Reports"))) {
    // A leading dot marks a leftover temporary file; directory_iterator itself skips the "." and
    // ".." entries.
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }
}

TEST_F(ReportFilesTest, NoTableAppearsAfterTheReportJsonFailed) {
  const ReviewFolders folders = create_review_structure(path("review"));
  // A folder of that name makes opening the report JSON for writing fail.
  make_dir("review/01_Reports/quillmere_report.json");
  const Scan scan = small_scan();
  EXPECT_THROW(write_report_files(scan.summary, scan.records, scan.groups,
                                  scan.cleanup_candidates, folders),
               FileSystemError);
  // The records are written on their own thread and come before the report JSON in order, so its
  // failure does not affect them.
  EXPECT_TRUE(exists("review/01_Reports/quillmere_scan_records.json"));
  for (const char* later : {"01_Reports/quillmere_report.csv", "01_Reports/quillmere_cleanup_candidates.csv",
                            "02_Actual/actual_files_index.csv", "05_Restore_Map/restore_map.json",
                            "01_Reports/quillmere_report.html"}) {
    EXPECT_FALSE(exists(std::string("review/") + later)) << later;
  }
  // Both folders are searched because the Actual index is prepared in a different one from the
  // other tables.
  for (const char* folder : {"review/01_Reports", "review/02_Actual"}) {
    for (const auto& entry : std::filesystem::directory_iterator(path(folder))) {
      EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
  }
}

TEST_F(ReportFilesTest, AFullDiskIsAFailureNotAShortFile) {
  const ReviewFolders folders = create_review_structure(path("review"));
  // On Linux /dev/full opens normally but fails each write with "no space left". Output is
  // buffered, so the error may surface only when close() flushes; ignoring that result would pass
  // off a short file as written. The summary is the first file, so the call throws before starting
  // any background work.
  ASSERT_EQ(::symlink("/dev/full", (folders.reports + "/quillmere_scan_summary.json").c_str()), 0);
  const Scan scan = small_scan();
  EXPECT_THROW(write_report_files(scan.summary, scan.records, scan.groups,
                                  scan.cleanup_candidates, folders),
               FileSystemError);
}
}  // namespace quillmere
