#include "web/scan_jobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <set>

#include "foundation/errors.h"

namespace quillmere {
namespace {
using namespace std::chrono_literals;

std::string status_json(const ScanJob& job) {
  StringSink sink;
  JsonWriter writer(sink);
  write_json(writer, job);
  return sink.text();
}

// Holds a stand-in scan at a named point until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // A gate stays open once opened, so it does not matter whether open() or wait() comes first.
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// The three counts differ from each other, so a test notices if the manager puts one in another's
// field. The seven records agree with total_files.
ScanResult finished_scan(const std::string& scan_id) {
  ScanResult result;
  result.summary.scan_id = scan_id;
  result.summary.review_folder = "/home/me/Quillmere_Review_" + scan_id;
  result.summary.total_files = 7;
  result.summary.hashed_file_count = 4;
  result.summary.duplicate_group_count = 2;
  result.records.resize(7);
  return result;
}

// The id must be known to the manager, since the optional is dereferenced unchecked. After ten
// seconds the helper records a failure and returns the job as it stands, so the caller's own
// checks still run.
ScanJob wait_until_final(const ScanJobManager& jobs, const std::string& job_id) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    const ScanJob job = *jobs.status(job_id);
    if (job.status == "completed" || job.status == "failed") return job;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "job still " << job.status;
      return job;
    }
    std::this_thread::sleep_for(1ms);
  }
}

// Needs a status that lasts, such as one held by a gate: a job that passes through it between two
// polls would go unnoticed until the time limit.
ScanJob wait_for_status(const ScanJobManager& jobs, const std::string& job_id,
                        const std::string& status) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  ScanJob job = *jobs.status(job_id);
  while (job.status != status && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
    job = *jobs.status(job_id);
  }
  EXPECT_EQ(job.status, status);
  return job;
}

TEST(ScanJobsTest, CurrentPathKeepsAtMost180CodePoints) {
  const std::string e_acute = "\u00e9";
  std::string accented_181;
  for (int i = 0; i < 181; ++i) accented_181 += e_acute;
  std::string accented_177;
  for (int i = 0; i < 177; ++i) accented_177 += e_acute;
  const std::string ascii_180(180, 'a');
  // The leading "b" would show up if the cut kept the wrong end of the text.
  const std::string ascii_181 = "b" + std::string(180, 'a');

  EXPECT_EQ(shorten_current_path(""), "");
  EXPECT_EQ(shorten_current_path(ascii_180), ascii_180);
  EXPECT_EQ(shorten_current_path(ascii_181), "..." + std::string(177, 'a'));
  // Dropping two bytes removes one "é" and leaves 180 code points in 360 bytes, which a limit
  // counted in bytes would shorten.
  EXPECT_EQ(shorten_current_path(accented_181.substr(2)), accented_181.substr(2));  // 180
  EXPECT_EQ(shorten_current_path(accented_181), "..." + accented_177);
  // A character beyond the Basic Multilingual Plane counts once.
  EXPECT_EQ(shorten_current_path("\U0001F600" + ascii_180), "..." + std::string(177, 'a'));
  // One emoji and 179 letters are 180 code points in 183 bytes, so the text stays whole.
  EXPECT_EQ(shorten_current_path("\U0001F600" + std::string(179, 'a')),
            "\U0001F600" + std::string(179, 'a'));
}

TEST(ScanJobsTest, JobIdsAreRandomVersion4Uuids) {
  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i) {
    const std::string id = new_job_id();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    // Digit 12 is the high half of byte 6, where the version is stored.
    EXPECT_EQ(id[12], '4') << id;
    // Digit 16 is the high half of byte 8; its top two bits are fixed and the other two random,
    // which leaves these four digits.
    EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos) << id;
    ids.insert(id);
  }
  // With 122 random bits in each id, a repeat among 100 would point to a broken source rather than
  // to chance.
  EXPECT_EQ(ids.size(), 100u);
}

// From here on every job runs on the manager's worker thread.
TEST(ScanJobsConcurrencyTest, ANewJobShowsItsInitialStatusView) {
  Gate gate;
  ScanJobManager jobs([&](const ScanRequest&) { gate.wait(); return finished_scan("s"); },
                      [](const ScanResult&) {});
  // start_scan copies the job under the same lock that queues it, so the view reads "queued"
  // however fast the worker is.
  const ScanJob job = jobs.start_scan({});  // taken before the worker can pick it up
  EXPECT_EQ(status_json(job), "{\n  \"job_id\": \"" + job.job_id +
                                  "\",\n  \"status\": \"queued\",\n  \"started_at\": null,\n"
                                  "  \"completed_at\": null,\n  \"files_seen\": 0,\n"
                                  "  \"files_scanned\": 0,\n  \"files_hashed\": 0,\n"
                                  "  \"groups_found\": 0,\n  \"current_path\": null,\n"
                                  "  \"error_message\": null,\n  \"output_scan_folder\": null,\n"
                                  "  \"scan_id\": null\n}");
  // Without this the worker would stay in the scan and the manager's destructor would wait for it
  // without end.
  gate.open();
}

TEST(ScanJobsConcurrencyTest, ProgressEventsBecomeCountersAndACurrentPath) {
  // Each gate stops the scan after one group of events, so the checks for that group cannot meet
  // values from the next.
  Gate walked, hashed, finish;
  std::vector<ScanJob> seen;
  const auto scan = [&](const ScanRequest& request) -> ScanResult {
    const auto& progress = request.progress;
    // Gives the folder as current_path, not as output_scan_folder, which is why the latter is
    // still unset at the first check.
    progress("scan_started", {{"current_path", std::string("/out/Quillmere_Review_x")}});
    progress("path_seen", {{"current_path", std::string("/data/a.txt")}});
    progress("file_scanned", {{"current_path", std::string("/data/a.txt")},
                              {"files_scanned", std::int64_t{1}}});
    progress("path_seen", {{"current_path", std::string("/data/b.txt")}});
    progress("file_scanned", {{"current_path", std::string("/data/b.txt")},
                              {"files_scanned", std::int64_t{2}}});
    walked.wait();
    progress("hash_started", {{"path", std::string("/data/a.txt")}});
    progress("hash_completed", {{"path", std::string("/data/a.txt")},
                                {"files_hashed", std::int64_t{1}}});
    // Carries neither a counter nor a current path, so it changes nothing in the job.
    progress("hash_failed", {{"path", std::string("/data/b.txt")}});
    hashed.wait();
    progress("groups_found", {{"groups_found", std::int64_t{0}}});
    progress("scan_completed", {{"groups_found", std::int64_t{0}},
                                {"output_scan_folder", std::string("/out/Quillmere_Review_x")}});
    finish.wait();
    // Ending in a failure leaves the progress values in place; a completed scan would overwrite
    // the counters from its summary.
    throw Error("stop here");
  };
  ScanJobManager jobs(scan, [](const ScanResult&) {});
  const std::string id = jobs.start_scan({}).job_id;

  // Returns the last state it polled even when time runs out, so the expectations that follow
  // report what was wrong.
  const auto wait_for = [&](auto predicate) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    ScanJob job = *jobs.status(id);
    while (!predicate(job) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
      job = *jobs.status(id);
    }
    return job;
  };
  // The second file_scanned event is the last before the gate, so both path_seen events have been
  // counted by then.
  ScanJob job = wait_for([](const ScanJob& j) { return j.files_scanned == 2; });
  EXPECT_EQ(job.status, "running");
  EXPECT_TRUE(job.started_at);
  EXPECT_EQ(job.files_seen, 2);
  EXPECT_EQ(job.current_path, "/data/b.txt");
  EXPECT_FALSE(job.output_scan_folder);
  walked.open();

  job = wait_for([](const ScanJob& j) { return j.files_hashed == 1; });
  EXPECT_EQ(job.current_path, "/data/b.txt");  // hashing events name their file as `path`
  EXPECT_EQ(job.files_seen, 2);
  hashed.open();

  // A groups_found of 0 looks the same as the initial value, so the wait uses the folder, which
  // arrives in the same event.
  job = wait_for([](const ScanJob& j) { return j.output_scan_folder.has_value(); });
  EXPECT_EQ(job.output_scan_folder, "/out/Quillmere_Review_x");
  EXPECT_EQ(job.groups_found, 0);
  finish.open();

  job = wait_until_final(jobs, id);
  EXPECT_EQ(job.status, "failed");
  EXPECT_EQ(job.error_message, "stop here");
  EXPECT_TRUE(job.completed_at);
  EXPECT_FALSE(job.scan_id);
  EXPECT_EQ(job.files_scanned, 2);  // the last values progress gave
  EXPECT_EQ(job.output_scan_folder, "/out/Quillmere_Review_x");
  EXPECT_EQ(jobs.result(id)->summary, nullptr);
}

TEST(ScanJobsConcurrencyTest, TheStoreHasTheScanBeforeTheJobShowsCompleted) {
  // The callback has to ask the manager that is being constructed with it, so it goes through a
  // pointer filled in afterwards.
  ScanJobManager* manager = nullptr;
  std::string job_id;
  std::string status_during_callback;
  std::size_t records_handed_over = 0;
  Gate started;
  ScanJobManager jobs(
      [&](const ScanRequest& request) {
        // Holds the worker until the test has set both manager and job_id, which the completion
        // callback reads.
        started.wait();
        EXPECT_EQ(request.folders, std::vector<std::string>{"/data"});
        EXPECT_TRUE(request.include_hidden);
        EXPECT_EQ(request.output_root, "/out");
        return finished_scan("2024-05-01_10-20-30");
      },
      [&](const ScanResult& result) {
        // status() locks the manager's mutex, so this call would deadlock if the manager held that
        // mutex during the callback.
        status_during_callback = manager->status(job_id)->status;
        records_handed_over = result.records.size();
      });
  manager = &jobs;
  ScanRequest request;
  request.folders = {"/data"};
  request.include_hidden = true;
  request.output_root = "/out";
  job_id = jobs.start_scan(request).job_id;
  started.open();

  const ScanJob job = wait_until_final(jobs, job_id);
  EXPECT_EQ(status_during_callback, "running");
  EXPECT_EQ(records_handed_over, 7u);
  EXPECT_EQ(job.status, "completed");
  EXPECT_TRUE(job.completed_at);
  // This scan sends no progress events, so the three counts can only come from its summary.
  EXPECT_EQ(job.files_scanned, 7);
  EXPECT_EQ(job.files_hashed, 4);
  EXPECT_EQ(job.groups_found, 2);
  EXPECT_EQ(job.scan_id, "2024-05-01_10-20-30");
  EXPECT_EQ(job.output_scan_folder, "/home/me/Quillmere_Review_2024-05-01_10-20-30");
  EXPECT_FALSE(job.error_message);
  const std::optional<ScanJobResult> result = jobs.result(job_id);
  ASSERT_TRUE(result && result->summary);
  EXPECT_EQ(result->summary->scan_id, "2024-05-01_10-20-30");
  EXPECT_FALSE(jobs.status("no-such-job"));
  EXPECT_FALSE(jobs.result(""));
}

TEST(ScanJobsConcurrencyTest, AJobWhoseScanCannotBeStoredFails) {
  // The scan itself succeeds; the exception comes from the completion callback, and its message
  // becomes the job's.
  ScanJobManager jobs([](const ScanRequest&) { return finished_scan("s"); },
                      [](const ScanResult&) { throw ValidationError("No room for it."); });
  const ScanJob job = wait_until_final(jobs, jobs.start_scan({}).job_id);
  EXPECT_EQ(job.status, "failed");
  EXPECT_EQ(job.error_message, "No room for it.");
  // A scan id is set only after the callback has returned, so a client is not given an id that was
  // never stored.
  EXPECT_FALSE(job.scan_id);
}

TEST(ScanJobsConcurrencyTest, JobsRunOneAtATimeInTheOrderStarted) {
  Gate first_may_finish;
  std::mutex order_mutex;
  std::vector<std::string> order;
  ScanJobManager jobs(
      [&](const ScanRequest& request) {
        // Keeps the only worker busy with the first job, so the other two stay in the queue while
        // their state is checked.
        if (request.folders.at(0) == "/first") first_may_finish.wait();
        std::lock_guard lock(order_mutex);
        order.push_back(request.folders.at(0));
        return finished_scan(request.folders.at(0).substr(1));
      },
      [](const ScanResult&) {});
  ScanRequest first, second, third;
  first.folders = {"/first"};
  second.folders = {"/second"};
  third.folders = {"/third"};
  const std::string first_id = jobs.start_scan(first).job_id;
  const ScanJob second_job = jobs.start_scan(second);
  const std::string third_id = jobs.start_scan(third).job_id;
  EXPECT_EQ(second_job.status, "queued");
  // Once the first job runs, the worker has had its chance at the queue, and the second job must
  // still be untouched.
  wait_for_status(jobs, first_id, "running");
  EXPECT_EQ(jobs.status(second_job.job_id)->status, "queued");
  EXPECT_FALSE(jobs.status(second_job.job_id)->started_at);
  first_may_finish.open();

  // The third job is last in the queue, so its end implies that the second has ended too.
  EXPECT_EQ(wait_until_final(jobs, third_id).status, "completed");
  EXPECT_EQ(jobs.status(second_job.job_id)->status, "completed");
  EXPECT_EQ(order, (std::vector<std::string>{"/first", "/second", "/third"}));
}

TEST(ScanJobsConcurrencyTest, StopLetsRunningAndQueuedJobsFinish) {
  // Atomic because the worker increments it while the test thread owns the variable.
  std::atomic<int> finished{0};
  ScanJobManager jobs(
      [&](const ScanRequest&) {
        // Slow enough that jobs are normally still waiting when stop() is called, so the test
        // covers the queue and not just the running job.
        std::this_thread::sleep_for(20ms);
        ++finished;
        return finished_scan("s");
      },
      [](const ScanResult&) {});
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(jobs.start_scan({}).job_id);
  jobs.stop();
  // Checked without polling: stop() returns only after the worker has emptied the queue and been
  // joined.
  EXPECT_EQ(finished, 3);
  for (const std::string& id : ids) EXPECT_EQ(jobs.status(id)->status, "completed");
  // The stopping flag is never cleared, so a stopped manager refuses every later scan.
  EXPECT_THROW(jobs.start_scan({}), Error);
  jobs.stop();  // a second stop has nothing to wait for
}

TEST(ScanJobsConcurrencyTest, StopWithoutAnyJobReturnsAtOnce) {
  // No job means no worker thread was started, so stop() has nothing to join and neither function
  // is called.
  ScanJobManager jobs([](const ScanRequest&) { return ScanResult{}; }, [](const ScanResult&) {});
  jobs.stop();
}
}  // namespace
}  // namespace quillmere
