// The scan, dashboard and background job routes of the real program, with real scans of real
// folders in a temporary home folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "support/file_contents.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
using namespace std::chrono_literals;

// Tests lay out files, start the program on that home and talk to it over HTTP. Scans come about
// in two ways: as a background job that is polled, or through a single request to /api/scan that
// answers when the scan is done.
class ScanRoutesTest : public TempTreeTest {
 protected:
  // The test's folder is the program's home folder, so review folders land in it.
  void start_server() { server_.emplace(EnvironmentChanges{{"HOME", root()}}); }
  int port() const { return server_->port(); }

  // Two copies of one photo, one other file and an Office lock file under data/.
  void make_duplicates() {
    // The two photos and notes.txt are all 14 bytes long, so notes.txt cannot be told from the
    // photos by size and its content has to be looked at.
    write("data/photos/beach.jpg", "the same bytes");
    write("data/backup/beach.jpg", "the same bytes");
    write("data/notes.txt", "something else");
    write("data/~$report.docx", "lock");
  }

  // Status 202 means that the job was taken on, not that its scan will succeed; a failure shows up
  // later in the job.
  Json start_job(const Json& body) {
    const HttpAnswer answer = http_post(port(), "/api/scan/start", body.dump());
    EXPECT_EQ(answer.status, 202) << answer.body;
    return answer.json().at("job");
  }
  Json job_status(const std::string& job_id) {
    const HttpAnswer answer = http_get(port(), "/api/scan/status/" + job_id);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json().at("job");
  }
  // Polls every 20 ms until the job is completed or failed. After 60 seconds it records a failure
  // and returns the unfinished job, so callers check the status before they use members such as
  // scan_id, which may still be null.
  Json wait_until_finished(const std::string& job_id) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      Json job = job_status(job_id);
      if (job.at("status") == "completed" || job.at("status") == "failed") return job;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "job still " << job.dump();
        return job;
      }
      std::this_thread::sleep_for(20ms);
    }
  }

  // Empty until start_server(), so that a test can write its files first. Calling that again after
  // stop() puts a new process on the same home, which is how restarts are tested.
  std::optional<ServerProcess> server_;
};

TEST_F(ScanRoutesTest, WithoutScansTheDashboardAndListAreEmpty) {
  start_server();
  const HttpAnswer dashboard = http_get(port(), "/api/dashboard");
  EXPECT_EQ(dashboard.status, 200);
  EXPECT_EQ(dashboard.header("Content-Type"), "application/json; charset=utf-8");
  // The whole text is compared: the totals are present as zeros and latest_scan is null instead of
  // left out, so a client finds the same members before the first scan as later.
  EXPECT_EQ(dashboard.body,
            "{\n  \"latest_scan\": null,\n  \"totals\": {\n    \"total_files\": 0,\n"
            "    \"confirmed_duplicate_groups\": 0,\n    \"likely_duplicate_groups\": 0,\n"
            "    \"possible_duplicate_groups\": 0,\n    \"name_collision_groups\": 0,\n"
            "    \"duplicate_group_count\": 0,\n    \"cleanup_candidate_count\": 0,\n"
            "    \"office_temp_lock_count\": 0,\n    \"cleanup_candidate_bytes\": 0,\n"
            "    \"hashed_file_count\": 0,\n    \"estimated_vault_bytes\": 0,\n"
            "    \"estimated_vault_size\": \"0 B\"\n  },\n  \"extensions\": []\n}");
  EXPECT_EQ(http_get(port(), "/api/scans?x=1").body, "{\n  \"scans\": []\n}");
  // The last path lacks an id, so the word groups is itself taken as the id of a scan that does
  // not exist.
  for (const char* path : {"/api/scan/nothing", "/api/scan/nothing/groups",
                           "/api/scan/nothing/cleanup-candidates", "/api/scan/groups"}) {
    SCOPED_TRACE(path);
    const HttpAnswer answer = http_get(port(), path);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.json(), Json({{"error", "Scan not found."}}));
  }
  // The status and result prefixes decide first: a path under them that ends in /groups is still a
  // question about a job, and an empty id is simply an unknown job.
  for (const char* path : {"/api/scan/status/", "/api/scan/status/0123", "/api/scan/result/x",
                           "/api/scan/status/x/groups"}) {
    SCOPED_TRACE(path);
    const HttpAnswer answer = http_get(port(), path);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.json(), Json({{"error", "Scan job not found."}}));
  }
}

TEST_F(ScanRoutesTest, ABackgroundJobRunsToCompletedAndItsScanIsServed) {
  make_duplicates();
  start_server();
  const Json started = start_job({{"folders", {"  ", path("data")}}, {"output_root", "  "}});
  const std::string job_id = started.at("job_id");
  EXPECT_EQ(job_id.size(), 32u);
  // The job may or may not have been taken up by the time the answer is written, so both states
  // are right.
  EXPECT_TRUE(started.at("status") == "queued" || started.at("status") == "running");
  EXPECT_EQ(started.at("files_scanned"), 0);
  EXPECT_TRUE(started.at("scan_id").is_null());
  EXPECT_TRUE(started.at("completed_at").is_null());

  const Json job = wait_until_finished(job_id);
  ASSERT_EQ(job.at("status"), "completed") << job.dump();
  const std::string scan_id = job.at("scan_id");
  const Json summary = http_get(port(), "/api/scan/" + scan_id).json().at("scan");
  EXPECT_EQ(job.at("files_scanned"), summary.at("total_files"));
  EXPECT_EQ(job.at("files_hashed"), summary.at("hashed_file_count"));
  EXPECT_EQ(job.at("groups_found"), summary.at("duplicate_group_count"));
  EXPECT_EQ(job.at("output_scan_folder"), summary.at("review_folder"));
  // At least six: the folders photos and backup, two photos, notes.txt and the lock file. Whether
  // data/ itself is counted is left open.
  EXPECT_GE(job.at("files_seen").get<int>(), 6);  // every entry, folders too
  EXPECT_TRUE(job.at("error_message").is_null());
  EXPECT_FALSE(job.at("started_at").is_null());
  // A blank output root means the home folder.
  EXPECT_EQ(summary.at("review_folder"), path("Quillmere_Review_" + scan_id));
  EXPECT_EQ(summary.at("total_files"), 3);  // the lock file is a cleanup candidate only
  EXPECT_EQ(summary.at("duplicate_group_count"), 1);
  EXPECT_EQ(summary.at("cleanup_candidate_count"), 1);

  const Json result = http_get(port(), "/api/scan/result/" + job_id).json();
  EXPECT_EQ(result.at("job"), job);
  EXPECT_EQ(result.at("scan"), summary);
  const Json groups = http_get(port(), "/api/scan/" + scan_id + "/groups").json().at("groups");
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].at("candidates").size(), 2u);
  const Json candidates =
      http_get(port(), "/api/scan/" + scan_id + "/cleanup-candidates").json().at("cleanup_candidates");
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].at("record").at("path"), path("data/~$report.docx"));
  const Json dashboard = http_get(port(), "/api/dashboard").json();
  EXPECT_EQ(dashboard.at("latest_scan"), summary);
  EXPECT_EQ(dashboard.at("totals").at("total_files"), 3);
  EXPECT_EQ(dashboard.at("extensions"),
            Json::parse(R"([{"extension": "jpg", "count": 2}, {"extension": "txt", "count": 1}])"));
  EXPECT_EQ(http_get(port(), "/api/scans").json().at("scans"), Json::array({summary}));
  // A trailing "/" names the empty scan.
  EXPECT_EQ(http_get(port(), "/api/scan/" + scan_id + "/groups/").status, 404);
}

// Both jobs are accepted at once but run one after the other. The 2000 slow files hold the numbers
// 100000 to 101999, six bytes each and all different, so their sizes rule nothing out and their
// contents must be read.
TEST_F(ScanRoutesTest, ASecondJobWaitsForTheFirst) {
  // Many files of one size: the first scan hashes them all and takes a while.
  for (int i = 0; i < 2000; ++i) write("slow/file_" + std::to_string(i) + ".bin", std::to_string(100000 + i));
  make_duplicates();
  start_server();
  const std::string first = start_job({{"folders", {path("slow")}}}).at("job_id");
  const Json second = start_job({{"folders", {path("data")}}});
  EXPECT_EQ(second.at("status"), "queued");
  // Shows that the first job was still unfinished when the second was seen as queued; otherwise
  // that state would say nothing about waiting.
  EXPECT_NE(job_status(first).at("status"), "completed");

  const Json first_done = wait_until_finished(first);
  const Json second_done = wait_until_finished(second.at("job_id"));
  EXPECT_EQ(first_done.at("status"), "completed");
  EXPECT_EQ(second_done.at("status"), "completed");
  EXPECT_EQ(first_done.at("files_scanned"), 2000);
  // Times are compared as text, which works as long as both have one layout and one offset. Equal
  // times pass, since the second job may start at the moment the first one ends.
  EXPECT_GE(second_done.at("started_at").get<std::string>(),
            first_done.at("completed_at").get<std::string>());
  // The later scan is the latest one.
  EXPECT_EQ(http_get(port(), "/api/dashboard").json().at("latest_scan").at("scan_id"),
            second_done.at("scan_id"));
}

TEST_F(ScanRoutesTest, AJobWhoseScanFailsShowsWhy) {
  make_duplicates();
  write("not_a_folder", "a file where the review folder's parent should be");
  start_server();
  // The output root is a file, so no review folder can be created inside it. The request is
  // accepted all the same, and the error comes out in the job.
  const std::string job_id =
      start_job({{"folders", {path("data")}}, {"output_root", path("not_a_folder")}}).at("job_id");
  const Json job = wait_until_finished(job_id);
  EXPECT_EQ(job.at("status"), "failed");
  EXPECT_TRUE(job.at("error_message").is_string());
  EXPECT_NE(job.at("error_message").get<std::string>(), "");
  EXPECT_TRUE(job.at("scan_id").is_null());
  EXPECT_FALSE(job.at("completed_at").is_null());
  const Json result = http_get(port(), "/api/scan/result/" + job_id).json();
  EXPECT_EQ(result.at("job"), job);
  EXPECT_TRUE(result.at("scan").is_null());
  EXPECT_EQ(http_get(port(), "/api/scans").json().at("scans"), Json::array());
}

TEST_F(ScanRoutesTest, BadScanBodiesAreRefusedAndStartNothing) {
  start_server();
  struct Case { const char* path; const char* body; const char* error; };
  // A member of the wrong type is refused by name, and null counts as a wrong type, not as a
  // missing member. Both routes word the same faults alike.
  const Case cases[] = {
      {"/api/scan/start", "[]", "JSON request body must be an object."},
      {"/api/scan/start", "{", "Invalid JSON request body."},
      {"/api/scan/start", R"({"folders": "/data"})", "The member folders must be an array of texts."},
      {"/api/scan/start", R"({"excludes": [1]})", "The member excludes must be an array of texts."},
      {"/api/scan/start", R"({"output_root": null})", "The member output_root must be a text."},
      {"/api/scan", "[]", "JSON request body must be an object."},
      {"/api/scan", R"({"folders": {"a": "/data"}})", "The member folders must be an array of texts."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body);
    const HttpAnswer answer = http_post(port(), c.path, c.body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.json(), Json({{"error", c.error}}));
  }
  EXPECT_EQ(http_get(port(), "/api/scans").json().at("scans"), Json::array());
}

TEST_F(ScanRoutesTest, ASynchronousScanAnswersItsSummaryAndBecomesLatest) {
  make_duplicates();
  // A third copy in a hidden folder, which is counted only because include_hidden comes out as
  // true.
  write("data/.hidden/beach.jpg", "the same bytes");
  start_server();
  // The text "false" is true; an output root is ignored by this route.
  const HttpAnswer answer = http_post(
      port(), "/api/scan",
      Json({{"folders", {"", path("data")}}, {"include_hidden", "false"}, {"output_root", "/x"}}).dump());
  ASSERT_EQ(answer.status, 200) << answer.body;
  const Json summary = answer.json().at("scan");
  EXPECT_EQ(summary.at("include_hidden"), true);
  // The two photos, notes.txt and the hidden copy; the lock file is not counted.
  EXPECT_EQ(summary.at("total_files"), 4);
  EXPECT_EQ(summary.at("scan_folders"), Json::array({path("data")}));
  const std::string scan_id = summary.at("scan_id");
  EXPECT_EQ(summary.at("review_folder"), path("Quillmere_Review_" + scan_id));
  // The summary answered by the scan is the one that is kept: a later GET gives the same text,
  // indentation and member order included.
  EXPECT_EQ(http_get(port(), "/api/scan/" + scan_id).body,
            json_text(Json({{"scan", summary}})));
  EXPECT_EQ(http_get(port(), "/api/dashboard").json().at("latest_scan"), summary);
  EXPECT_EQ(http_get(port(), "/api/scan/" + scan_id + "/groups").json().at("groups").at(0)
                .at("candidates").size(), 3u);
}

TEST_F(ScanRoutesTest, ARestartFindsTheEarlierScansAgain) {
  make_duplicates();
  start_server();
  const Json job = wait_until_finished(start_job({{"folders", {path("data")}}}).at("job_id"));
  ASSERT_EQ(job.at("status"), "completed");
  const std::string scan_id = job.at("scan_id");
  // Bodies are kept as raw text, so that a number, an order or an escape written differently after
  // the restart would be noticed.
  const std::string summary = http_get(port(), "/api/scan/" + scan_id).body;
  const std::string groups = http_get(port(), "/api/scan/" + scan_id + "/groups").body;
  const std::string candidates = http_get(port(), "/api/scan/" + scan_id + "/cleanup-candidates").body;
  const std::string dashboard = http_get(port(), "/api/dashboard").body;
  EXPECT_EQ(server_->stop().exit_status, 0);

  start_server();
  EXPECT_EQ(http_get(port(), "/api/scan/" + scan_id).body, summary);
  EXPECT_EQ(http_get(port(), "/api/scan/" + scan_id + "/groups").body, groups);
  EXPECT_EQ(http_get(port(), "/api/scan/" + scan_id + "/cleanup-candidates").body, candidates);
  EXPECT_EQ(http_get(port(), "/api/dashboard").body, dashboard);
  // The job itself belonged to the earlier process.
  EXPECT_EQ(http_get(port(), "/api/scan/status/" + job.at("job_id").get<std::string>()).status, 404);

  // The lists are read from the report file, which must still be the one loaded.
  std::this_thread::sleep_for(20ms);  // file times move in steps of a few milliseconds
  write("Quillmere_Review_" + scan_id + "/01_Reports/quillmere_report.json", "{}");
  // Both lists are refused because {} is not the report that was loaded; answering with empty
  // lists would be wrong for this scan. The summary below is still given, as the server holds it
  // and does not need the file for it.
  for (const char* list : {"/groups", "/cleanup-candidates"}) {
    const HttpAnswer answer = http_get(port(), "/api/scan/" + scan_id + list);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.json(), Json({{"error", "The scan's report file changed on disk after Quillmere "
                                             "loaded it. Restart Quillmere to load it again."}}));
  }
  EXPECT_EQ(http_get(port(), "/api/scan/" + scan_id).body, summary);
}

// Reports written by hand, or by another version of the program, are served as they stand.
TEST_F(ScanRoutesTest, HandWrittenReportsAreListedServedAndCountedAsStored) {
  // Holds just an id, an end time and its folder: no counts, and the report has no groups either.
  // The summary must come back without members being filled in, the group list is empty, and the
  // dashboard counts a missing total as zero.
  const Json bare = {{"scan_id", "bare"},
                     {"completed_at", "2024-05-01T10:00:00+02:00"},
                     {"review_folder", path("Quillmere_Review_bare")}};
  write("Quillmere_Review_bare/01_Reports/quillmere_report.json", Json{{"summary", bare}}.dump(2));
  start_server();
  EXPECT_EQ(http_get(port(), "/api/scans").json().at("scans"), Json::array({bare}));
  EXPECT_EQ(http_get(port(), "/api/scan/bare").json().at("scan"), bare);
  EXPECT_EQ(http_get(port(), "/api/scan/bare/groups").body, "{\n  \"groups\": []\n}");
  const Json first = http_get(port(), "/api/dashboard").json();
  EXPECT_EQ(first.at("latest_scan"), bare);
  EXPECT_EQ(first.at("totals").at("total_files"), 0);
  EXPECT_EQ(server_->stop().exit_status, 0);

  // The unknown member with its nested values must come back untouched. The end time is a day
  // after that of the bare report, which puts this scan first in the list and makes it the latest.
  const Json extra = {{"scan_id", "extra"},
                      {"completed_at", "2024-05-02T10:00:00+02:00"},
                      {"review_folder", path("Quillmere_Review_extra")},
                      {"total_files", 4},
                      {"written_by", {{"version", "9.0"}, {"notes", Json::array()}}}};
  write("Quillmere_Review_extra/01_Reports/quillmere_report.json",
        Json{{"summary", extra}, {"groups", Json::array()}}.dump(2));
  start_server();
  EXPECT_EQ(http_get(port(), "/api/scans").json().at("scans"), Json::array({extra, bare}));
  EXPECT_EQ(http_get(port(), "/api/scan/extra").json().at("scan"), extra);
  const Json second = http_get(port(), "/api/dashboard").json();
  EXPECT_EQ(second.at("latest_scan"), extra);
  EXPECT_EQ(second.at("totals").at("total_files"), 4);
  EXPECT_EQ(second.at("totals").at("confirmed_duplicate_groups"), 0);
}

TEST_F(ScanRoutesTest, StoppingTheServerLetsQueuedScansFinish) {
  // The files hold 100000 to 100499, six bytes each, so the first scan has 500 files of equal size
  // to read and the second is likely to be still queued at the stop.
  for (int i = 0; i < 500; ++i) write("slow/file_" + std::to_string(i) + ".bin", std::to_string(100000 + i));
  make_duplicates();
  start_server();
  start_job({{"folders", {path("slow")}}});
  // An output root of its own lets the test find this scan's review folder with no server left to
  // ask.
  start_job({{"folders", {path("data")}}, {"output_root", path("second")}});
  // Sent right after the two starts, without waiting for either job. The exit status is known once
  // the process has ended, so the files can be checked then.
  const ProcessEnd end = server_->stop();
  EXPECT_EQ(end.exit_status, 0);
  // The queued scan ran to its end: its report is there.
  EXPECT_TRUE(exists("second")) << end.error_output;
  bool report_written = false;
  for (const auto& entry : std::filesystem::directory_iterator(path("second"))) {
    report_written = std::filesystem::exists(entry.path() / "01_Reports/quillmere_report.html");
  }
  EXPECT_TRUE(report_written);
}

// The paths of a scan's file records, as its records file holds them.
std::set<std::string> recorded_paths(const Json& summary) {
  // Read from the records file and not from the groups, since a file without a duplicate would not
  // show up in a group.
  const std::string folder = summary.at("review_folder").get<std::string>();
  const Json records = Json::parse(read_file(folder + "/01_Reports/quillmere_scan_records.json"));
  std::set<std::string> paths;
  for (const Json& record : records.at("records")) paths.insert(record.at("path").get<std::string>());
  return paths;
}

TEST_F(ScanRoutesTest, ReviewFoldersAreNeverScannedWhereverTheyLie) {
  write("data/photos/beach.jpg", "the same bytes");
  write("data/backup/beach.jpg", "the same bytes");
  // A review folder copied along with an old drive's files.
  write("data/old drive/Quillmere_Review_2020-01-01_00-00-00/03_Quillmere_Vault/beach.jpg",
        "the same bytes");
  start_server();
  // If the request fails, the failure is recorded and an empty object returned; the at() calls on
  // it then throw, which ends the test.
  auto scan = [&](const std::string& folder) {
    const HttpAnswer answer = http_post(port(), "/api/scan", Json({{"folders", {folder}}}).dump());
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.status == 200 ? answer.json().at("scan") : Json::object();
  };
  const Json first = scan(path("data"));
  const std::string first_id = first.at("scan_id").get<std::string>();
  const std::string first_folder = first.at("review_folder").get<std::string>();
  ASSERT_EQ(http_post(port(), "/api/scan/" + first_id + "/approve-confirmed", "{}").status, 200);
  const Json moved = http_post(port(), "/api/scan/" + first_id + "/move-approved", "{}").json();
  // One of the two photos moves. The copy in the old drive's review folder holds the same bytes
  // and would have made it two.
  ASSERT_EQ(moved.at("move").at("moved_count"), 1) << moved.dump();
  // The test leaves open which of the two photos is kept, so it takes the one still in place.
  const std::string kept = exists("data/photos/beach.jpg") ? path("data/photos/beach.jpg")
                                                           : path("data/backup/beach.jpg");
  // With one photo in the vault a single copy is left outside, so another is needed for the next
  // scans to have a group at all.
  const std::string copy = write("data/more/beach.jpg", "the same bytes");

  // The home holds the first scan's review folder, vault copy and all; each later scan adds
  // its own review folder, which the next one must pass over as well.
  std::set<std::string> review_folders = {
      first_folder, path("data/old drive/Quillmere_Review_2020-01-01_00-00-00")};
  // The first round has to pass over two review folders and the second over three, the first
  // round's own among them.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const Json summary = scan(root());
    for (const std::string& recorded : recorded_paths(summary)) {
      EXPECT_EQ(recorded.find("/Quillmere_Review_"), std::string::npos) << recorded;
    }
    const std::string log = read_file(summary.at("report_paths").at("scan_log").get<std::string>());
    // Leaving the files out is not enough: the log must name each folder passed over, and the
    // newline in the pattern makes the reason the end of its line.
    for (const std::string& folder : review_folders) {
      EXPECT_NE(log.find("ignored_path path=" + folder + " reason=ignored folder rule\n"),
                std::string::npos)
          << folder << "\n" << log;
    }
    const Json groups =
        http_get(port(), "/api/scan/" + summary.at("scan_id").get<std::string>() + "/groups").json();
    ASSERT_EQ(groups.at("groups").size(), 1u) << groups.dump(2);
    const Json& group = groups.at("groups").at(0);
    std::set<std::string> members;
    for (const Json& member : group.at("candidates")) {
      members.insert(member.at("path").get<std::string>());
    }
    // Just the photo left in place and the new copy. The files in the first scan's vault and on
    // the old drive have the same bytes and would be listed here if their folders were entered.
    EXPECT_EQ(members, (std::set<std::string>{kept, copy}));
    review_folders.insert(summary.at("review_folder").get<std::string>());
  }

  // Asked for by name, a review folder is refused like the other tool folders.
  const Json refused = scan(first_folder);
  // The request itself succeeds with a scan of no files; the refusal stands in its log.
  EXPECT_EQ(refused.at("total_files"), 0);
  EXPECT_NE(read_file(refused.at("report_paths").at("scan_log").get<std::string>())
                .find("ignored_path path=" + first_folder + " reason=ignored folder rule\n"),
            std::string::npos);
}
}  // namespace
}  // namespace quillmere

namespace quillmere {
using namespace std::chrono_literals;

class DigestCacheRoutesConcurrencyTest : public TempTreeTest {
 protected:
  // The scan log and the error log of a synchronous scan of data/.
  std::pair<std::string, std::string> scan_logs(const ServerProcess& server) {
    const Json body = {{"folders", Json::array({path("data")})}};
    const HttpAnswer answer = http_post(server.port(), "/api/scan", body.dump());
    // This also runs on a second thread. A failure is recorded and two empty logs are returned, in
    // which the search for the cache line then fails too.
    if (answer.status != 200) {
      ADD_FAILURE() << answer.status << " " << answer.body;
      return {};
    }
    const Json paths = answer.json().at("scan").at("report_paths");
    return {read(paths.at("scan_log").get<std::string>()), read(paths.at("errors_log").get<std::string>())};
  }
};

TEST_F(DigestCacheRoutesConcurrencyTest, TwoServersShareTheCacheInTheUsersCacheFolder) {
  write("data/photos/beach.jpg", "the same bytes");
  write("data/backup/beach.jpg", "the same bytes");
  write("data/notes.txt", "something else");
  std::this_thread::sleep_for(2100ms);  // digests of files changed in the last two seconds are not kept
  const std::string cache_home = make_dir("cache home");
  const EnvironmentChanges environment = {{"HOME", root()}, {"XDG_CACHE_HOME", cache_home}};
  ServerProcess first(environment), second(environment);
  std::pair<std::string, std::string> logs[2];
  // Each thread writes its own element of logs, and join() comes before either is read.
  std::thread other([&] { logs[1] = scan_logs(second); });
  logs[0] = scan_logs(first);
  other.join();
  // The three files are of equal size, so all of them are hashed. A scan may reuse none or all
  // three; a count of 1 or 2, a set only partly stored, does not fit the pattern.
  for (const auto& [scan_log, errors_log] : logs) {
    // Found or not, depending on whether the other scan had stored them yet.
    EXPECT_TRUE(std::regex_search(scan_log, std::regex(" level=INFO event=digest_cache reused=[03]\n"))) << scan_log;
    // Sharing the file must not leave errors in either log, such as one server finding it in use
    // by the other.
    EXPECT_EQ(errors_log, "");
  }
  EXPECT_TRUE(exists(cache_home + "/quillmere/digests.sqlite3"));
  // Both scans have ended and stored their digests, so all three are reused now.
  const std::string rescan_log = scan_logs(second).first;
  EXPECT_NE(rescan_log.find(" level=INFO event=digest_cache reused=3\n"), std::string::npos) << rescan_log;

  // A cache home of its own, so that a folder found there could come only from this server. With
  // the setting at 0 the log has no cache line, and not even the folder is made.
  const std::string unused_home = make_dir("unused cache home");
  ServerProcess without({{"HOME", root()}, {"XDG_CACHE_HOME", unused_home}, {"QUILLMERE_DIGEST_CACHE", "0"}});
  EXPECT_EQ(scan_logs(without).first.find("digest_cache"), std::string::npos);
  EXPECT_FALSE(exists(unused_home + "/quillmere"));
}
}  // namespace quillmere
