/*
 * Runs whole scans over small trees built in a temporary folder and checks what they return, write
 * to the review folder and report as events. The fixture's scan() turns relative names into paths
 * below the temporary root, sends the review folder to "out" and collects events as text. A second
 * fixture adds a digest cache kept in the same tree. Tests that compare two scans first pass their
 * outputs through neutral(), which replaces what must differ, such as ids and times, and then
 * expect equal text. Some tests change process-wide state, such as the working folder or the
 * thread-start hook, and put it back before they end.
 */
#include "scanning/scan_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include <sqlite3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "detection/file_digest.h"
#include "foundation/clock.h"
#include "foundation/errors.h"
#include "foundation/json_writer.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/thread_start.h"
#include "platform/file_status.h"
#include "platform/test_mounts.h"
#include "reports/report_files.h"
#include "support/as_nobody.h"
#include "support/temp_tree.h"
#include "support/tmpfs_mount.h"

namespace quillmere {
namespace {
using ::testing::ElementsAre;
using ::testing::Pair;

// The digest the reports must show for a file holding the five bytes "hello"; both photo.jpg files
// of the whole-scan test have that content.
const char* const HELLO_SHA256 = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
// A pattern piece without anchors or groups, so it can be joined into larger patterns without
// shifting their group numbers: log_lines() reads group 1 after it, and neutral() puts group 1
// back from before it.
const std::string LOG_TIME = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4})";

// A value that is not text must be a 64-bit integer; std::get throws for any other alternative, so
// a new kind of progress value needs a branch here.
std::string value_text(const ProgressValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return std::to_string(std::get<std::int64_t>(value));
}

// The log file's lines with their leading time checked and cut off.
std::vector<std::string> log_lines(const std::string& text) {
  // For "<time> a\n<time> b\n" this gives {"a", "b"}. A newline at the end adds no empty line,
  // because the loop stops once start reaches the size.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // When the last line has no newline, end is npos and the length is larger than what is left,
    // so substr takes the rest.
    const std::string line = text.substr(start, end - start);
    std::smatch match;
    // A line without a proper time fails the test but still adds an entry: after a failed match,
    // match[1] is empty. The number of entries therefore stays the number of lines.
    EXPECT_TRUE(std::regex_match(line, match, std::regex(LOG_TIME + " (.*)"))) << line;
    lines.push_back(match[1]);
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// The paths are sorted, so comparisons do not depend on the order in which the file system lists a
// folder.
std::vector<std::string> record_paths(const std::vector<FileRecord>& records) {
  std::vector<std::string> paths;
  for (const FileRecord& record : records) paths.push_back(record.path);
  std::sort(paths.begin(), paths.end());
  return paths;
}
}  // namespace

// The events list grows over all calls of scan() in one test; a test that scans more than once has
// to clear it before it looks at the events of the last scan.
class ScanRunTest : public TempTreeTest {
 protected:
  // Folders and excludes are given relative to the temporary root. The callback writes to the
  // fixture's events without a lock, so scan() must not run on two threads at once; concurrent
  // tests build their own requests.
  ScanResult scan(std::vector<std::string> folders, std::vector<std::string> excludes = {},
                  bool include_hidden = false) {
    ScanRequest request;
    for (std::string& folder : folders) request.folders.push_back(path(folder));
    for (std::string& folder : excludes) request.excludes.push_back(path(folder));
    request.include_hidden = include_hidden;
    request.output_root = path("out");
    request.progress = [this](std::string_view event, const ProgressValues& values) {
      std::string line(event);
      // An event becomes its name followed by " key=value" for its values in their given order,
      // for instance "groups_found groups_found=1". event_outline() relies on the name ending at
      // the first space.
      for (const auto& [key, value] : values) line += " " + key + "=" + value_text(value);
      events.push_back(line);
    };
    return scan_folders(request);
  }
  std::string review_file(const ScanResult& result, const std::string& relative) const {
    return read(result.summary.review_folder + "/" + relative);
  }
  // Events with the walk's and the hashing's collapsed to their names.
  std::vector<std::string> event_outline() const {
    // The number and order of walk and hashing events depend on listing order, so a run of them
    // counts as one step: path_seen, file_scanned, path_seen gives a single "walk". Other events
    // keep their values, so the tests can compare them in full.
    std::vector<std::string> outline;
    for (const std::string& event : events) {
      std::string name = event.substr(0, event.find(' '));
      if (name == "path_seen" || name == "file_scanned") name = "walk";
      if (name.rfind("hash_", 0) == 0) name = "hashing";
      if (name != "walk" && name != "hashing") name = event;
      // Comparing with the last entry merges neighbours and nothing else: a "walk" that came back
      // after "hashing" would show up as a second entry. Two identical neighbouring events of
      // another kind would be merged too.
      if (outline.empty() || outline.back() != name) outline.push_back(name);
    }
    return outline;
  }
  std::vector<std::string> events;
};

TEST_F(ScanRunTest, AWholeScanWritesItsReportsLogsAndEvents) {
  write("a/photo.jpg", "hello");
  write("b/photo.jpg", "hello");
  write("a/notes.txt", "unique content");
  write("a/~$Budget.xlsx", "lock");
  write("a/.DS_Store", "noise");
  const ScanResult result = scan({"a", "b"});
  const ScanSummary& summary = result.summary;

  EXPECT_TRUE(std::regex_match(summary.scan_id, std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)")));
  EXPECT_EQ(summary.review_folder, path("out/Quillmere_Review_" + summary.scan_id));
  EXPECT_EQ(summary.scan_folders, (std::vector<std::string>{path("a"), path("b")}));
  // The two photos and the notes count as files. The lock file is counted as a cleanup candidate
  // instead, and .DS_Store as the one skipped item, so neither adds to the total of 24 bytes.
  EXPECT_EQ(summary.total_files, 3);
  EXPECT_EQ(summary.total_bytes, 5 + 5 + 14);
  EXPECT_EQ(summary.skipped_items, 1);
  EXPECT_EQ(summary.error_count, 0);
  EXPECT_EQ(summary.confirmed_duplicate_groups, 1);
  EXPECT_EQ(summary.duplicate_group_count, 1);
  EXPECT_EQ(summary.cleanup_candidate_count, 1);
  EXPECT_EQ(summary.office_temp_lock_count, 1);
  EXPECT_EQ(summary.cleanup_candidate_bytes, 4);
  // Just the two 5-byte photos share a size. The 14 bytes of notes.txt are met once, so that file
  // cannot have a duplicate and is not hashed.
  EXPECT_EQ(summary.hashed_file_count, 2);
  // One of the two photos would move, which is 5 bytes; the lock file's 4 bytes are not part of
  // this estimate.
  EXPECT_EQ(summary.estimated_vault_bytes, 5);
  using Count = std::pair<std::string, std::int64_t>;
  // Putting the counts in a set sorts them by extension, so the test does not fix the order in the
  // summary. There is no "xlsx" entry because the lock file is not counted as a scanned file.
  EXPECT_THAT(std::set<Count>(summary.files_by_extension.begin(), summary.files_by_extension.end()),
              ElementsAre(Pair("jpg", 2), Pair("txt", 1)));
  const std::string logs = summary.review_folder + "/04_Logs/";
  const std::string reports = summary.review_folder + "/01_Reports/";
  EXPECT_EQ(summary.report_paths,
            (ReportPaths{{"scan_summary_json", reports + "quillmere_scan_summary.json"},
                            {"scan_records_json", reports + "quillmere_scan_records.json"},
                            {"report_json", reports + "quillmere_report.json"},
                            {"report_csv", reports + "quillmere_report.csv"},
                            {"cleanup_candidates_csv", reports + "quillmere_cleanup_candidates.csv"},
                            {"report_html", reports + "quillmere_report.html"},
                            {"actual_index_csv", summary.review_folder + "/02_Actual/actual_files_index.csv"},
                            {"restore_map_json", summary.review_folder + "/05_Restore_Map/restore_map.json"},
                            {"approval_state_json", summary.review_folder + "/approval_state.json"},
                            {"scan_log", logs + "scan_log.txt"},
                            {"errors_log", logs + "errors_log.txt"},
                            {"actions_log", logs + "actions_log.txt"}}));

  // The files hold exactly what the scan returned, with all twelve report paths.
  EXPECT_EQ(review_file(result, "01_Reports/quillmere_scan_summary.json"), json_text(to_json(summary)));
  Json records = Json::array();
  for (const FileRecord& record : result.records) records.push_back(to_json(record));
  EXPECT_EQ(review_file(result, "01_Reports/quillmere_scan_records.json"),
            json_text(Json{{"scan_id", summary.scan_id}, {"records", records}}));
  const Json report = parse_json(review_file(result, "01_Reports/quillmere_report.json"));
  EXPECT_EQ(report["summary"], to_json(summary));
  ASSERT_EQ(report["groups"].size(), 1u);
  EXPECT_EQ(report["groups"][0], to_json(result.groups.at(0)));
  EXPECT_EQ(report["cleanup_candidates"][0], to_json(result.cleanup_candidates.at(0)));
  // The approval state carries the summary's completion time and not a clock reading of its own,
  // so the two must agree to the character.
  EXPECT_EQ(parse_json(review_file(result, "approval_state.json"))["updated_at"], summary.completed_at);

  const DuplicateGroup& group = result.groups.at(0);
  const FileRecord& actual = group.actual;
  const FileRecord& duplicate = group.duplicates.at(0);
  // The group's members are the returned records themselves, not copies of them.
  const auto is_returned_record = [&](const FileRecord& record) {
    return std::any_of(result.records.begin(), result.records.end(),
                       [&](const FileRecord& returned) { return &returned == &record; });
  };
  EXPECT_TRUE(is_returned_record(actual));
  EXPECT_TRUE(is_returned_record(duplicate));
  EXPECT_TRUE(std::all_of(group.candidates.begin(), group.candidates.end(), is_returned_record));
  // Builds the row for one member of the group, with the CRLF ending. Only the recommended action
  // holds a comma, so it is the only field in quotes; the role and the record's path and times are
  // what differs between the two rows.
  const auto csv_row = [&](const char* role, const FileRecord& record) {
    return std::string("group_001,confirmed_duplicate,100,") + role + "," + record.path +
           ",photo.jpg,jpg,5," + record.created_at + "," + record.modified_at + "," + HELLO_SHA256 +
           ",\"Review, then approve duplicate files for Quillmere Vault if desired.\","
           "Same SHA-256 hash and same file size.\r\n";
  };
  // The test leaves open which photo is kept: it checks that the pair is complete, and the
  // expected rows below follow whatever choice the scan made.
  EXPECT_EQ(record_paths({actual, duplicate}), (std::vector<std::string>{path("a/photo.jpg"), path("b/photo.jpg")}));
  EXPECT_EQ(review_file(result, "01_Reports/quillmere_report.csv"),
            "\xEF\xBB\xBFgroup_id,classification,confidence,role,path,file_name,extension,size_bytes,"
            "created_at,modified_at,sha256,recommended_action,reason\r\n" +
                csv_row("actual", actual) + csv_row("duplicate", duplicate));
  const FileRecord& lock = result.cleanup_candidates.at(0).record;
  // The literal is split after the byte order mark because a hex escape takes in all hex digits
  // that follow: the "c" and "a" of "candidate_id" would become part of \xBF. The "g" of
  // "group_id" above is no hex digit, so that literal needs no split.
  EXPECT_EQ(review_file(result, "01_Reports/quillmere_cleanup_candidates.csv"),
            "\xEF\xBB\xBF" "candidate_id,classification,confidence,path,file_name,extension,size_bytes,"
            "created_at,modified_at,recommended_action,reason\r\n"
            "cleanup_001,office_temp_lock_file,100," + path("a/~$Budget.xlsx") + ",~$Budget.xlsx,xlsx,4," +
                lock.created_at + "," + lock.modified_at +
                ",\"Review first. If the related Office document is closed, this can later be moved to "
                "the Quillmere Vault.\",Microsoft Office owner/temp lock file. These are not the real "
                "document contents.\r\n");
  EXPECT_EQ(review_file(result, "02_Actual/actual_files_index.csv"),
            "\xEF\xBB\xBFgroup_id,actual_file_path,classification,confidence,reason\r\n"
            "group_001," + actual.path + ",confirmed_duplicate,100,Same SHA-256 hash and same file size.\r\n");
  const std::string html = review_file(result, "01_Reports/quillmere_report.html");
  EXPECT_NE(html.find("<h2>group_001 - 100% confidence</h2>"), std::string::npos);
  EXPECT_NE(html.find("<h2>cleanup_001 - 100% cleanup signal</h2>"), std::string::npos);

  // Four lines are expected: the start, one for the lock file, one for .DS_Store, and the end. The
  // hashed and unique files leave no line of their own.
  std::vector<std::string> scan_log = log_lines(review_file(result, "04_Logs/scan_log.txt"));
  ASSERT_EQ(scan_log.size(), 4u);
  EXPECT_EQ(scan_log.front(), "level=INFO event=scan_started scan_id=" + summary.scan_id + " folders=['" +
                                  path("a") + "', '" + path("b") + "'] include_hidden=False output=" +
                                  summary.review_folder);
  EXPECT_EQ(scan_log.back(), "level=INFO event=scan_completed scan_id=" + summary.scan_id +
                                 " total_files=3 total_bytes=24 skipped=1 errors=0 groups=1 "
                                 "confirmed=1 likely=0 possible=0 collisions=0 hashed_files=2");
  // Only the two middle lines are sorted. "cleanup_candidate" sorts before "ignored_path", which
  // fixes their places below, while the first and last lines must already stand where they are.
  std::sort(scan_log.begin() + 1, scan_log.end() - 1);  // the walk's lines, in listing order
  EXPECT_EQ(scan_log[1], "level=INFO event=cleanup_candidate path=" + path("a/~$Budget.xlsx") +
                             " classification=office_temp_lock_file");
  EXPECT_EQ(scan_log[2], "level=INFO event=ignored_path path=" + path("a/.DS_Store") +
                             " reason=ignored file rule");
  EXPECT_EQ(review_file(result, "04_Logs/errors_log.txt"), "");
  EXPECT_THAT(log_lines(review_file(result, "04_Logs/actions_log.txt")),
              ElementsAre("level=INFO event=phase_2_no_actions no_files_moved=true no_files_deleted=true"));

  // Fixes the order of the steps: the review folder is known at the first event, hashing starts to
  // report after the walk's last event, and the groups are announced before the end.
  EXPECT_THAT(event_outline(),
              ElementsAre("scan_started current_path=" + summary.review_folder, "walk", "hashing",
                          "groups_found groups_found=1",
                          "scan_completed groups_found=1 output_scan_folder=" + summary.review_folder));
}

TEST_F(ScanRunTest, LeavesNoFileOpenWhenTheScanEnds) {
  write("a/x.txt", "x");
  write("a/y.txt", "x");
  // F_GETFD fails on a number that is not an open descriptor, so this counts the open ones below
  // 4096. Comparing the counts before and after needs no knowledge of which descriptors the test
  // program already holds.
  const auto open_descriptors = [] {
    int count = 0;
    for (int fd = 0; fd < 4096; ++fd) count += ::fcntl(fd, F_GETFD) != -1;
    return count;
  };
  const int before = open_descriptors();
  const ScanResult result = scan({"a"});
  EXPECT_EQ(result.summary.hashed_file_count, 2);
  EXPECT_EQ(open_descriptors(), before);  // the three logs included
}

TEST_F(ScanRunTest, FoldersThatCannotBeScannedBecomeIgnoredPathsAndErrors) {
  write("a/x.txt", "x");
  write("plain.txt", "not a folder");
  write("hidden/.config/y.txt", "y");
  write("excluded/inner/z.txt", "z");
  // This path is built from the home folder in the settings and not from the temporary root. Its
  // expected spelling below therefore goes through resolve_path, as the home folder may itself be
  // reached through a link.
  const std::string library = join_path(settings().home, "Library/Caches");
  ScanRequest request;
  // Six folders, each with a different outcome: missing, not a folder, protected, hidden, below an
  // excluded folder, and scanned. The errors and ignored paths further down are expected in this
  // order, and the summary lists all six.
  request.folders = {path("missing"), path("plain.txt"), library, path("hidden/.config"),
                     path("excluded/inner"), path("a")};
  request.excludes = {path("excluded")};
  request.output_root = path("out");
  const ScanResult result = scan_folders(request);

  EXPECT_EQ(result.summary.scan_folders,
            (std::vector<std::string>{path("missing"), path("plain.txt"), resolve_path(library),
                                      path("hidden/.config"), path("excluded/inner"), path("a")}));
  EXPECT_EQ(record_paths(result.records), std::vector<std::string>{path("a/x.txt")});
  ASSERT_EQ(result.errors.size(), 2u);
  EXPECT_EQ(result.errors[0].path, path("missing"));
  EXPECT_EQ(result.errors[0].kind, "missing_folder");
  EXPECT_EQ(result.errors[0].message, "Folder does not exist.");
  EXPECT_EQ(result.errors[1].kind, "not_directory");
  EXPECT_EQ(result.errors[1].message, "Path is not a directory.");
  ASSERT_EQ(result.ignored.size(), 3u);
  EXPECT_EQ(result.ignored[0].reason, "protected system or user library folder");
  EXPECT_EQ(result.ignored[1].path, path("hidden/.config"));
  EXPECT_EQ(result.ignored[1].reason, "ignored folder rule");
  // The exclude names the parent "excluded", and the requested folder lies inside it: asking for a
  // folder by name does not override an exclude above it.
  EXPECT_EQ(result.ignored[2].path, path("excluded/inner"));
  EXPECT_EQ(result.ignored[2].reason, "user excluded");
  EXPECT_THAT(log_lines(read(result.summary.review_folder + "/04_Logs/errors_log.txt")),
              ElementsAre("level=ERROR event=scan_error path=" + path("missing") +
                              " kind=missing_folder message=Folder does not exist.",
                          "level=ERROR event=scan_error path=" + path("plain.txt") +
                              " kind=not_directory message=Path is not a directory."));

  // The same request again, now with hidden folders allowed: the folder refused above by the
  // ignored folder rule is walked and gives its one file.
  request.folders = {path("hidden/.config")};
  request.include_hidden = true;
  EXPECT_EQ(record_paths(scan_folders(request).records),
            std::vector<std::string>{path("hidden/.config/y.txt")});
}

TEST_F(ScanRunTest, EachFileIsRecordedOnceWhenRequestedFoldersOverlap) {
  write("a/photo.jpg", "hello");
  write("a/sub/photo copy.jpg", "hello");
  write("a/.cache/kept/note.txt", "n");  // not reached by the walk of a: hidden folders are skipped
  symlink("link_to_a", path("a"));
  const std::vector<std::string> expected = {path("a/photo.jpg"), path("a/sub/photo copy.jpg")};
  // The cases are the same folder twice, a folder inside another in both orders, a link to the
  // folder, and a spelling with "..". Each must give the same two records.
  const std::vector<std::vector<std::string>> requests = {
      {"a", "a"}, {"a/sub", "a"}, {"a", "a/sub"}, {"link_to_a", "a"}, {"a/sub/..", "a/sub", "a"}};
  for (const std::vector<std::string>& folders : requests) {
    SCOPED_TRACE(folders.front() + ", " + folders.back());
    events.clear();
    const ScanResult result = scan(folders);
    EXPECT_EQ(record_paths(result.records), expected);
    ASSERT_EQ(result.groups.size(), 1u);
    // Walking a folder twice would show here as more than two candidates, with a file listed as a
    // duplicate of itself.
    EXPECT_EQ(result.groups[0].candidates.size(), 2u);
    EXPECT_EQ(result.groups[0].duplicates.size(), 1u);
    // Dropping a folder from the walk does not drop it from the summary, which still lists the
    // requested folders, repeats included.
    EXPECT_EQ(result.summary.scan_folders.size(), folders.size());
  }
  // Lying inside another requested folder is not enough to leave a folder out. The walk of "a"
  // passes over .cache, so "a/.cache/kept" has to be walked for itself or its note would be lost.
  EXPECT_EQ(record_paths(scan({"a", "a/.cache/kept"}).records),
            (std::vector<std::string>{path("a/.cache/kept/note.txt"), path("a/photo.jpg"),
                                      path("a/sub/photo copy.jpg")}));
}

// Another spelling of the same folder (here a bind mount; on macOS, another letter case) is
// still the same folder.
TEST_F(ScanRunTest, FoldersAreComparedByIdentityNotBySpelling) {
  write("a/photo.jpg", "hello");
  write("a/sub/photo copy.jpg", "hello");
  make_dir("alias");
  if (!bind_mount(path("a"), path("alias"))) GTEST_SKIP() << "bind mounts are not available here";
  // Unmounting in a destructor also happens when a scan throws, and it happens before the
  // fixture's own teardown reaches the tree with the mount in it.
  struct Unmount {
    std::string folder;
    ~Unmount() { unmount(folder); }
  } unmount_alias{path("alias")};
  // The alias comes once as the repeated folder itself and once through its subfolder, ahead of
  // the folder that contains it. Both requests must end with the two files of "a" and one group.
  for (const std::vector<std::string>& folders :
       std::vector<std::vector<std::string>>{{"a", "alias"}, {"alias/sub", "a"}}) {
    SCOPED_TRACE(folders.front());
    const ScanResult result = scan(folders);
    EXPECT_EQ(result.records.size(), 2u);
    EXPECT_EQ(result.groups.size(), 1u);
  }
}

TEST_F(ScanRunTest, AScanOfNothingStillWritesEveryReport) {
  make_dir("empty");
  const ScanResult result = scan({"empty"});
  EXPECT_EQ(result.summary.total_files, 0);
  EXPECT_EQ(result.summary.duplicate_group_count, 0);
  EXPECT_EQ(result.summary.report_paths.size(), 12u);
  for (const auto& [key, file] : result.summary.report_paths) EXPECT_TRUE(exists(file)) << key;
  // With no files there is neither a walk nor a hashing entry, but the groups event still comes,
  // with a count of 0.
  EXPECT_THAT(event_outline(),
              ElementsAre("scan_started current_path=" + result.summary.review_folder,
                          "groups_found groups_found=0",
                          "scan_completed groups_found=0 output_scan_folder=" + result.summary.review_folder));
}

TEST_F(ScanRunTest, WithoutFoldersTheDefaultFoldersAreScanned) {
  ScanRequest request;
  request.output_root = path("out");
  std::vector<std::string> expected;
  // The expected list is taken from the settings, resolved and in their order, so the test does
  // not depend on where the default folders lie on a machine.
  for (const std::string& folder : settings().default_scan_folders) expected.push_back(resolve_path(folder));
  EXPECT_EQ(scan_folders(request).summary.scan_folders, expected);
}

// Thirty missing folders give 30 errors, and thirty links to nowhere in one real folder give 30
// skipped items. The counts in the summary stay whole while both sample lists stop at 25.
TEST_F(ScanRunTest, SamplesHoldTheFirstTwentyFive) {
  std::vector<std::string> missing;
  for (int i = 0; i < 30; ++i) {
    missing.push_back("missing_" + std::to_string(i));
    symlink("links/" + std::to_string(i), "nowhere");
  }
  missing.push_back("links");
  const ScanResult result = scan(missing);
  EXPECT_EQ(result.summary.error_count, 30);
  EXPECT_EQ(result.summary.skipped_items, 30);
  ASSERT_EQ(result.summary.error_samples.size(), 25u);
  ASSERT_EQ(result.summary.ignored_samples.size(), 25u);
  // Index 24 is the last sample. Errors follow the order of the request, so its name is known; the
  // links come in listing order, so the ignored sample is compared with the full list instead.
  EXPECT_EQ(result.summary.error_samples[24].path, path("missing_24"));
  EXPECT_EQ(to_json(result.summary.ignored_samples[24]), to_json(result.ignored[24]));
}

using ScanRunConcurrencyTest = ScanRunTest;
TEST_F(ScanRunConcurrencyTest, ScansInTheSameSecondGetFoldersOfTheirOwn) {
  make_dir("a");
  // Take the next seconds' names so that this scan must number its folder.
  const LocalTime now = now_local();
  // Takes the names for this second and the four after it. If the scan starts within that time its
  // plain name is in use, and it has to add a number, "_001" being the first.
  for (int second = 0; second < 5; ++second) {
    make_dir("out/Quillmere_Review_" + scan_timestamp(local_time_at(now.seconds + second)));
  }
  const ScanResult numbered = scan({"a"});
  EXPECT_TRUE(std::regex_match(numbered.summary.scan_id, std::regex(R"(.*_\d\d-\d\d-\d\d_001)")));
  EXPECT_EQ(path_name(numbered.summary.review_folder), "Quillmere_Review_" + numbered.summary.scan_id);
  // The log's first line carries the id without the number: 19 characters are the date (10), an
  // underscore and the time (8). Looking for " folders=" straight after them proves that no "_001"
  // follows.
  const std::string started_line = log_lines(read(numbered.summary.review_folder + "/04_Logs/scan_log.txt"))[0];
  EXPECT_NE(started_line.find("scan_id=" + numbered.summary.scan_id.substr(0, 19) + " folders="),
            std::string::npos);

  // The vector has its full size before the threads start, so its elements do not move, and each
  // thread writes to its own element without a lock. They are read after the joins.
  std::vector<std::string> review_folders(4);
  std::vector<std::thread> threads;
  for (std::string& review_folder : review_folders) {
    threads.emplace_back([&] {
      // The threads do not use the fixture's scan(), whose callback would add to the shared events
      // list from several threads.
      ScanRequest request;
      request.folders = {path("a")};
      request.output_root = path("out");
      review_folder = scan_folders(request).summary.review_folder;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::set<std::string>(review_folders.begin(), review_folders.end()).size(), 4u);
}

TEST_F(ScanRunTest, TheOutputRootIsCreatedAndMadeAbsolute) {
  make_dir("a");
  ScanRequest request;
  request.folders = {path("a")};
  request.output_root = path("new/deeper/out");
  EXPECT_EQ(path_parent(scan_folders(request).summary.review_folder), path("new/deeper/out"));

  // The working folder belongs to the whole process, so it is kept here and put back before the
  // result is checked.
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(root());
  request.output_root = "relative//out/";
  std::string review_folder;
  // EXPECT_NO_THROW catches a failing scan, so the line that restores the working folder is
  // reached in any case. The doubled and the trailing slash must be gone from the resulting path.
  EXPECT_NO_THROW(review_folder = scan_folders(request).summary.review_folder);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(path_parent(review_folder), path("relative/out"));
}

TEST_F(ScanRunTest, FailuresPropagateAndLeaveWhatWasCreated) {
  write("blocked", "a file, not a folder");
  ScanRequest request;
  // The output root lies below a plain file, so the review folder cannot be created and the scan
  // fails before there is a folder to leave behind.
  request.folders = {path("blocked")};
  request.output_root = path("blocked/out");
  EXPECT_THROW(scan_folders(request), FileSystemError);

  make_dir("a");
  // Two links that point at each other cannot be resolved. This is neither a missing folder nor a
  // plain file, which would have been recorded as errors, so the scan ends with an exception.
  symlink("loop_one", "loop_two");
  symlink("loop_two", "loop_one");
  request.folders = {path("a"), path("loop_one")};
  request.output_root = path("out");
  EXPECT_THROW(scan_folders(request), Error);
  // One entry in "out" means that the review folder was created before the requested folders were
  // examined, and that the failure did not remove it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("out")), {}), 1);

  // A report that cannot be written ends the scan after "scan_completed" was reported.
  std::string review_folder;
  request.folders = {path("a")};
  request.progress = [&](std::string_view event, const ProgressValues& values) {
    // The first value of "scan_started" is the path of the review folder. The scan throws and
    // returns no result, so the event is the test's way to learn the name.
    if (event == "scan_started") review_folder = value_text(values.at(0).second);
    if (event != "scan_completed") return;
    // The records report may still be writing there: removed again until it is gone (a bounded
    // number of times, so that a folder that cannot be removed fails the test, not hangs it).
    std::error_code error;
    for (int tries = 0; tries < 1000; ++tries) {
      std::filesystem::remove_all(review_folder + "/01_Reports", error);
      if (!error) break;
    }
  };
  EXPECT_THROW(scan_folders(request), FileSystemError);
  EXPECT_TRUE(exists(review_folder + "/04_Logs/scan_log.txt"));
  // The folder must not come back: a report writer that created its missing folder again would
  // hide the failure this test provokes.
  EXPECT_FALSE(exists(review_folder + "/01_Reports"));
}
TEST_F(ScanRunTest, AFolderThatCannotBeExaminedEndsTheScan) {
  write("private/inner/x.txt", "x");
  make_dir("out");
  // The unprivileged user must be able to pass through the root, must not get into "private", and
  // must be able to create the review folder in "out". With any other rights the scan would fail
  // for another reason than the one tested.
  ASSERT_EQ(::chmod(root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path("private").c_str(), 0700), 0);  // closed to anyone but root
  ASSERT_EQ(::chmod(path("out").c_str(), 0777), 0);
  // The outcome is brought back as text, either the word "scanned" or the error's message, so the
  // check on it runs outside the unprivileged part.
  const std::string outcome = run_unprivileged([&] {
    try {
      scan({"private/inner"});
      return std::string("scanned");
    } catch (const FileSystemError& e) {
      return std::string(e.what());
    }
  });
  EXPECT_EQ(outcome, "[Errno 13] Permission denied: '" + path("private/inner") + "'");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("out")), {}), 1);  // kept
}
}  // namespace quillmere

namespace quillmere {
namespace {
// Everything a scan leaves behind, with what must differ between two scans (the review folder,
// the scan id, the scan's own times) put in a neutral form: the events and the twelve files.
struct ScanOutputs {
  // In the order they were reported, so comparing two lists also compares the order of the events.
  std::vector<std::string> events;
  // One entry per report path: its key, a line break, then the neutral text. The key in front
  // names the report when a comparison fails and lets a test pick out the error log by its prefix.
  std::vector<std::string> files;
};

// The review folder must be replaced before the id, because its path contains the id. In the other
// order the path would no longer be found, and "out1" and "out2" would stay in the text as a
// difference.
std::string neutral(std::string text, const ScanSummary& summary) {
  for (const auto& [from, to] : {std::pair{summary.review_folder, std::string("<review>")},
                                 std::pair{summary.started_at, std::string("<time>")},
                                 std::pair{summary.completed_at, std::string("<time>")}}) {
    // Searches from the start again after each replacement, so a replacement must not contain the
    // text it replaces, and that text must not be empty, or the loop would not end. The summary's
    // folder and times therefore have to be filled in.
    for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  }
  // The optional part covers ids with a number, such as those ending in "_001", so a scan that had
  // to number its folder still compares equal.
  text = std::regex_replace(text, std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(_\d{3})?)"), "<id>");
  // Reading a file may set its access time (the mount decides), so only the first scan sees it.
  text = std::regex_replace(text, std::regex(R"("accessed_at": "[^"]*")"), R"("accessed_at": "<read>")");
  // Only times at the start of a line are log times; $1 keeps the line break before them. Times
  // elsewhere, such as a file's modification time, stay and are compared.
  return std::regex_replace(text, std::regex("(^|\n)" + LOG_TIME), "$1<log time>");
}
}  // namespace

// Files of a size met twice are read while the walk goes on; nothing of it may show.
TEST_F(ScanRunConcurrencyTest, HashingDuringTheWalkChangesNoOutputAndNoEvent) {
  // The copies hold nine different texts of 7 bytes, which gives nine groups. The "same size"
  // files repeat length and letter after 55 files, so 0 and 55, up to 4 and 59, match and add five
  // groups. The lengths 100 to 159 occur once each. That makes 14 groups, above the 10 asked for
  // below.
  for (int i = 0; i < 60; ++i) {
    const std::string folder = "tree/d" + std::to_string(i % 7) + "/";
    write(folder + "copy" + std::to_string(i) + ".jpg", "photo " + std::to_string(i % 9));
    write(folder + "same size " + std::to_string(i) + ".txt", std::string(20 + i % 5, 'a' + i % 11));
    write(folder + "unique" + std::to_string(i) + ".pdf", std::string(100 + i, 'u'));
  }
  write("tree/d1/~$Budget.xlsx", "photo 1");  // an office lock file of a shared size
  write("tree/d2/.hidden/skipped.jpg", "photo 1");
  write("tree/d3/bad\xff name.jpg", "photo 1");  // not UTF-8: an error
  symlink("tree/d4/link.jpg", path("tree/d0/copy0.jpg"));
  symlink("tree/d5/folder link", path("tree/d6"));
  // The access times rank the file to keep, and the records report shows them: both scans must
  // see the same. The first scan's reads must not move them (see file_reading.h); set an hour
  // ahead, after the files' other times, they are also left alone where a system moves only
  // access times older than the content.
  const std::time_t accessed = std::time(nullptr) + 3600;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path("tree"))) {
    // is_regular_file follows links, so link.jpg would pass it; the second test leaves it out, and
    // its target gets its time set as an entry of its own.
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    // The first time is the access time; UTIME_OMIT leaves the modification time as it is.
    const struct timespec times[2] = {{accessed, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, 0), 0) << entry.path();
  }
  // The files' status-change times must not read like the scans' own times.
  const std::time_t made = std::time(nullptr);
  while (std::time(nullptr) == made) std::this_thread::sleep_for(std::chrono::milliseconds(20));

  auto outputs = [&](bool hash_during_walk, const std::string& output_root) {
    ScanOutputs outputs;
    ScanRequest request;
    request.folders = {path("tree"), path("missing")};
    request.output_root = path(output_root);
    request.hash_during_walk = hash_during_walk;
    request.progress = [&](std::string_view event, const ProgressValues& values) {
      std::string line(event);
      for (const auto& [key, value] : values) line += " " + key + "=" + value_text(value);
      outputs.events.push_back(line);
      // A slow walk lets the early reads get far ahead.
      if (hash_during_walk && event == "file_scanned") std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    const ScanResult result = scan_folders(request);
    EXPECT_EQ(result.summary.report_paths.size(), 12u);
    for (const auto& [key, file] : result.summary.report_paths) {
      outputs.files.push_back(key + "\n" + neutral(read(file), result.summary));
    }
    // Events can be made neutral only after the scan, when its summary gives the folder and times
    // to look for.
    for (std::string& event : outputs.events) event = neutral(event, result.summary);
    // At least two errors are expected: the missing folder and the file name that is not UTF-8.
    EXPECT_GT(result.summary.error_count, 1);
    EXPECT_GT(result.summary.duplicate_group_count, 10);
    EXPECT_EQ(result.summary.office_temp_lock_count, 1);
    return outputs;
  };
  const ScanOutputs during = outputs(true, "out1");
  const ScanOutputs after = outputs(false, "out2");
  EXPECT_EQ(during.events, after.events);
  ASSERT_EQ(during.files.size(), after.files.size());
  for (std::size_t i = 0; i < during.files.size(); ++i) EXPECT_EQ(during.files[i], after.files[i]);
}

// Grouping that fails (its helper thread cannot start) while the records report is still being
// written from the hashed records: the scan fails with that error, and the writer never reads
// records that are gone (AddressSanitizer tells).
TEST_F(ScanRunConcurrencyTest, AGroupingFailureDuringTheRecordsReportFailsTheScanCleanly) {
  // 1100 pairs of equal files make 1100 groups and 2200 records, which gives the records report
  // plenty to write while grouping starts.
  for (int i = 0; i < 1100; ++i) {
    const std::string content = "copy " + std::to_string(i);
    write("tree/a/" + std::to_string(i) + ".txt", content);
    write("tree/b/" + std::to_string(i) + ".txt", content);
  }
  set_thread_start_hook_for_testing([](std::string_view role) {
    // Other helper threads start as usual. The error thrown is the one the standard library raises
    // when a thread cannot be started for lack of resources.
    if (role == GROUPING_THREAD) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
  });
  EXPECT_THROW(scan({"tree"}), std::system_error);
  // The hook outlasts the test, so it has to be cleared or later scans would fail too.
  // EXPECT_THROW catches the error, so this line is reached.
  set_thread_start_hook_for_testing({});
}
}  // namespace quillmere

namespace quillmere {
namespace {
// Matches the whole line with its newline, so replacing it with nothing leaves no empty line
// behind. Group 1 is the count that reused_count() returns.
const std::regex CACHE_LINE(R"([^\n]*level=INFO event=digest_cache reused=(\d+)\n)");

}  // namespace

class ScanRunCacheTest : public ScanRunTest {
 protected:
  // The digests reused, as the scan log says.
  std::string reused_count(const ScanResult& result) const {
    const std::string log = read(result.summary.review_folder + "/04_Logs/scan_log.txt");
    std::smatch match;
    // "no line" and "0" mean different things: the scan ran without a cache, or it had one and
    // reused nothing from it.
    return std::regex_search(log, match, CACHE_LINE) ? match[1].str() : "no line";
  }
  std::string error_log(const ScanResult& result) const {
    return read(result.summary.review_folder + "/04_Logs/errors_log.txt");
  }
  // All scans of one test share the folder "cache". A shorter wait serves the test with a locked
  // database, which would otherwise take the full two seconds to give up.
  DigestCacheOptions cache(std::chrono::milliseconds wait = std::chrono::milliseconds(2000)) const {
    DigestCacheOptions options{path("cache")};
    options.wait = wait;
    options.settle = std::chrono::milliseconds(0);  // the tests' files are all fresh
    return options;
  }
  // A tree of shared and unique sizes, a link and an unreadable name; then a new second, so
  // that the files' times do not read like the scans' own.
  void make_tree() {
    // The 20 copies hold nine texts, so each text occurs two or three times. With 20 files the
    // "same size" texts do not repeat yet: they share five lengths but differ in content, so they
    // are hashed without forming pairs. In all 40 files share a size, and the 20 unique ones do
    // not.
    for (int i = 0; i < 20; ++i) {
      const std::string folder = "tree/d" + std::to_string(i % 5) + "/";
      write(folder + "copy" + std::to_string(i) + ".jpg", "photo " + std::to_string(i % 9));
      write(folder + "same size " + std::to_string(i) + ".txt", std::string(20 + i % 5, 'a' + i % 11));
      write(folder + "unique" + std::to_string(i) + ".pdf", std::string(100 + i, 'u'));
    }
    write("tree/d3/bad\xff name.jpg", "photo 1");
    symlink("tree/d4/link.jpg", path("tree/d0/copy0.jpg"));
    const std::time_t made = std::time(nullptr);
    while (std::time(nullptr) == made) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The events go to a local list and not to the fixture's, so two threads can call this at once,
  // as long as they pass different outputs.
  ScanResult scan_tree(std::optional<DigestCacheOptions> cache_options, const std::string& output_root,
                       ScanOutputs* outputs = nullptr) {
    ScanRequest request;
    request.folders = {path("tree")};
    request.output_root = path(output_root);
    request.digest_cache = std::move(cache_options);
    std::vector<std::string> events;
    request.progress = [&](std::string_view event, const ProgressValues& values) {
      std::string line(event);
      for (const auto& [key, value] : values) line += " " + key + "=" + value_text(value);
      events.push_back(line);
    };
    ScanResult result = scan_folders(request);
    if (outputs) {
      for (std::string& event : events) outputs->events.push_back(neutral(event, result.summary));
      for (const auto& [key, file] : result.summary.report_paths) {
        // The line with the reuse count is the one difference a cache may make in the scan log, so
        // it is cut out here and checked through reused_count() instead.
        outputs->files.push_back(key + "\n" + std::regex_replace(neutral(read(file), result.summary), CACHE_LINE, ""));
      }
    }
    return result;
  }
};

TEST_F(ScanRunCacheTest, ARescanReusesEveryDigestAndWritesWhatAnUncachedScanWrites) {
  make_tree();
  ScanOutputs uncached, first, second;
  // The scans run without a cache, with an empty one and with a filled one. The first sets what
  // the other two must write; the second reuses nothing, the third everything that was hashed.
  const ScanResult plain = scan_tree(std::nullopt, "out0", &uncached);
  EXPECT_EQ(reused_count(plain), "no line");
  EXPECT_EQ(reused_count(scan_tree(cache(), "out1", &first)), "0");
  const ScanResult rescan = scan_tree(cache(), "out2", &second);
  ASSERT_GT(rescan.summary.hashed_file_count, 20);
  EXPECT_EQ(reused_count(rescan), std::to_string(rescan.summary.hashed_file_count));
  for (const ScanOutputs* cached : {&first, &second}) {
    EXPECT_EQ(cached->events, uncached.events);
    ASSERT_EQ(cached->files.size(), uncached.files.size());
    for (std::size_t i = 0; i < uncached.files.size(); ++i) EXPECT_EQ(cached->files[i], uncached.files[i]);
  }
}

TEST_F(ScanRunCacheTest, AFileRewrittenWithItsModificationTimePutBackIsReadAgain) {
  const std::string one = write("tree/one.txt", "hello");
  write("tree/two.txt", "hello");
  // Also five bytes long, so all three files share a size and are hashed, though this one has no
  // duplicate.
  write("tree/three.txt", "world");
  EXPECT_EQ(reused_count(scan_tree(cache(), "out")), "0");
  struct stat before {};
  ASSERT_EQ(::stat(one.c_str(), &before), 0);
  // The new text has the old length, and the next line puts the modification time back to the
  // nanosecond. Size and modification time then look unchanged.
  write("tree/one.txt", "jello");
  set_modified_time(one, modified_time(before).tv_sec, modified_time(before).tv_nsec);  // touch -r
  const ScanResult rescan = scan_tree(cache(), "out");
  EXPECT_EQ(reused_count(rescan), "2");  // only the status-change time tells
  for (const FileRecord& record : rescan.records) {
    EXPECT_EQ(record.sha256, record.path == one ? hash_file(one) : record.sha256) << record.path;
  }
  // With the old digest, one.txt would still pair with two.txt and be reported as a duplicate of a
  // file it no longer equals.
  EXPECT_EQ(rescan.summary.duplicate_group_count, 0);
}

TEST_F(ScanRunCacheTest, FilesChangedJustBeforeTheScanAreNotKept) {
  write("tree/one.txt", "hello");
  write("tree/two.txt", "hello");
  DigestCacheOptions options = cache();
  // Puts back the default settle time, which cache() sets to zero. The files are younger than that
  // when the first scan reads them, so the second scan finds no stored digests.
  options.settle = DigestCacheOptions().settle;
  scan_tree(options, "out");
  EXPECT_EQ(reused_count(scan_tree(options, "out")), "0");
}

// Whatever keeps the cache from working, the scan writes what it would without one, with one
// line in the error log and no error record.
TEST_F(ScanRunCacheTest, ACacheThatCannotBeUsedIsSetAsideWithOneErrorLine) {
  make_tree();
  ScanOutputs uncached;
  const ScanResult plain = scan_tree(std::nullopt, "out0", &uncached);
  const std::string file = path("cache/") + DIGEST_CACHE_FILE;
  // Lives outside the case that opens it, because the lock has to last through the scan that
  // follows; the end of the round closes it.
  sqlite3* other = nullptr;
  struct Case {
    const char* name;
    // Runs after the cache folder was made new and empty and before the scan. The message below is
    // a piece of the expected error text and is put into a pattern, so it must not hold pattern
    // signs.
    std::function<void()> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"damaged", [&] { write(file, std::string(4096, 'x')); }, "file is not a database"},
      {"a file where its folder belongs", [&] {
         std::filesystem::remove_all(path("cache"));
         write("cache", "x");
       }, "cannot create the cache folder"},
      {"locked by another writer",
       [&] {
         ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
       },
       "database is locked"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The round before may have left a folder with a damaged file in it, or a plain file called
    // "cache"; remove_all takes away either.
    std::filesystem::remove_all(path("cache"));
    make_dir("cache");
    c.spoil();
    ScanOutputs cached;
    const ScanResult result =
        scan_tree(cache(std::chrono::milliseconds(50)), "out" + std::to_string(++round), &cached);
    EXPECT_EQ(result.summary.error_count, plain.summary.error_count);
    for (std::size_t i = 0; i < uncached.files.size(); ++i) {
      // All reports must equal those of the scan without a cache, except the error log, which is
      // told by its key at the start of the entry and checked below.
      if (uncached.files[i].rfind("errors_log", 0) != 0) EXPECT_EQ(cached.files[i], uncached.files[i]);
    }
    // Both scans meet the same errors in the same tree, and log times have a fixed width, so the
    // common part has the same length in both logs. What follows it is what the cache added.
    const std::string added = error_log(result).substr(error_log(plain).size());
    EXPECT_TRUE(std::regex_match(added, std::regex(LOG_TIME + " level=ERROR event=digest_cache_set_aside path=" + file +
                                                   " message=[^\n]*" + c.message + "[^\n]*\n")))
        << added;
    // Closing the connection ends its transaction and frees the lock. The exchange leaves a null
    // pointer, so a later round does not close it a second time.
    if (other) sqlite3_close(std::exchange(other, nullptr));
  }
}

TEST_F(ScanRunCacheTest, AReadOnlyCacheFolderIsSetAside) {
  write("tree/one.txt", "hello");
  write("tree/two.txt", "hello");
  make_dir("cache");
  make_dir("out");
  ASSERT_EQ(::chmod(root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path("cache").c_str(), 0755), 0);  // root's: closed to the scan
  ASSERT_EQ(::chmod(path("out").c_str(), 0777), 0);
  const std::string seen = run_unprivileged([&] {
    const ScanResult result = scan_tree(cache(), "out");
    // Everything the check needs is read here and returned as text: the number of groups, the
    // reuse count and the error log. The expected "1 0" shows that the pair was still found and
    // that the reuse line is written even when the cache was set aside.
    return std::to_string(result.summary.duplicate_group_count) + " " + reused_count(result) + "\n" +
           error_log(result);
  });
  EXPECT_TRUE(std::regex_match(seen, std::regex("1 0\n" + LOG_TIME + " level=ERROR event=digest_cache_set_aside path=" +
                                                path("cache/") + DIGEST_CACHE_FILE + " message=[^\n]+\n")))
      << seen;
}

TEST_F(ScanRunCacheTest, ACacheOnAFullDiskIsSetAside) {
  // All contents are 11 bytes long, so all 1500 files are hashed and have digests to store.
  for (int i = 0; i < 1500; ++i) write("tree/d" + std::to_string(i % 10) + "/" + std::to_string(i), "same size " + std::to_string(i % 10));
  const std::string volume = make_dir("cache");
  // The volume holds 65,536 bytes. The bare 32-byte digests of 1500 files would already take
  // 48,000 of them, before any paths or the database's own pages.
  const auto seen = run_with_tmpfs(volume, 64 * 1024, [&] {
    const ScanResult result = scan_tree(cache(), "out");
    return std::to_string(result.summary.hashed_file_count) + " " + reused_count(result) + "\n" +
           error_log(result);
  });
  // An empty result means that the volume could not be set up here and the scan was not run, so
  // there is nothing to check.
  if (!seen) GTEST_SKIP() << "no private mount namespace with tmpfs here";
  EXPECT_TRUE(std::regex_match(*seen, std::regex("1500 0\n" + LOG_TIME + " level=ERROR event=digest_cache_set_aside path=" +
                                                 volume + "/" + DIGEST_CACHE_FILE +
                                                 " message=[^\n]*database or disk is full\n")))
      << *seen;
}

using ScanRunCacheConcurrencyTest = ScanRunCacheTest;
TEST_F(ScanRunCacheConcurrencyTest, TwoScansAtOnceShareOneCache) {
  make_tree();
  ScanOutputs uncached;
  scan_tree(std::nullopt, "out0", &uncached);
  ScanOutputs outputs[2];
  std::optional<ScanResult> results[2];
  // Each thread fills its own element of the two arrays, and the join comes before either is read.
  std::thread other([&] { results[1] = scan_tree(cache(), "out2", &outputs[1]); });
  results[0] = scan_tree(cache(), "out1", &outputs[0]);
  other.join();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Neither scan may set the cache aside because the other one is using it; both wait up to the
    // two seconds of cache().
    EXPECT_EQ(error_log(*results[i]).find("digest_cache"), std::string::npos) << error_log(*results[i]);
    EXPECT_EQ(outputs[i].files, uncached.files);
  }
  // A third scan reuses as many digests as it has hashed files, so what the two scans stored side
  // by side is complete and readable.
  const ScanResult rescan = scan_tree(cache(), "out3");
  EXPECT_EQ(reused_count(rescan), std::to_string(rescan.summary.hashed_file_count));
}
}  // namespace quillmere
