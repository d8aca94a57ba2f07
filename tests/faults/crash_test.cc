// kill -9 of the real server in the middle of a move, a restore or a purge, then a restart on
// the same home and review folder: no file is lost or doubled, every vault file the restore map
// lacks is named in the action log, and a plain restore (or purge) after the restart brings
// every file back (or records it purged), leaving the vault empty and the restore map and the
// approval state in agreement with the disk.
//
// Two kinds of crash points: after K files of a 1,000-file run were logged (as a power cut would
// fall), and at an exact system call of a small move or restore, through strace's injection of
// SIGKILL on entry to the Nth call of a kind. scripts/test runs a sample; QUILLMERE_FAULTS=full
// runs many more points.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "platform/traced_calls.h"
#include "support/strace_session.h"
#include "support/vault_server_fixture.h"

namespace quillmere {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool full_run() {
  const char* mode = std::getenv("QUILLMERE_FAULTS");
  return mode != nullptr && std::string(mode) == "full";
}

// Counts the lines of one action in the action log as they are appended, reading each byte once.
class LogLineCounter {
 public:
  LogLineCounter(const std::string& review_folder, const std::string& action)
      : path_(review_folder + "/04_Logs/actions_log.txt"), needle_(" action=" + action + " ") {
    std::ifstream in(path_, std::ios::binary | std::ios::ate);
    if (in) offset_ = in.tellg();  // lines of earlier runs do not count
  }
  int count() {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return count_;
    in.seekg(offset_);
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // no line end yet: read it again once it is whole
      offset_ += static_cast<std::streamoff>(line.size() + 1);
      count_ += line.find(needle_) != std::string::npos;
    }
    return count_;
  }

 private:
  std::string path_;
  std::string needle_;
  std::streamoff offset_ = 0;
  int count_ = 0;
};

void expect_no_violations(const std::vector<std::string>& violations) {
  for (const std::string& violation : violations) ADD_FAILURE() << violation;
}

Json json_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::vector<std::string> regular_files_under(const std::string& folder) {
  std::vector<std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (item.is_regular_file()) files.push_back(item.path().string());
  }
  return files;
}

// The end state of a restore (or purge) run after a restart: each tracked file is back with its
// bytes, or gone with a "purged" entry; the vault holds no file; no entry still says "moved";
// and every group whose entries all say "restored" (or "purged") says so too.
void expect_vault_settled(const std::string& review_folder, const std::vector<TrackedFile>& tracked,
                          const char* settled_status) {
  const Json map = json_file(review_folder + "/05_Restore_Map/restore_map.json");
  std::map<std::string, std::string> status_of_original;
  std::map<std::string, std::set<std::string>> statuses_of_group;
  for (const Json& entry : map["entries"]) {
    status_of_original[entry["original_path"]] = entry["status"];
    statuses_of_group[entry["group_id"]].insert(entry["status"].get<std::string>());
    EXPECT_NE(entry["status"], "moved") << "still moved: " << entry["original_path"];
    EXPECT_FALSE(fs::exists(entry["vault_path"].get<std::string>())) << entry["vault_path"];
  }
  int missing = 0;
  for (const TrackedFile& file : tracked) {
    const std::string status = status_of_original[file.original_path];
    // No entry: a file the crashed move had not taken yet.
    if (!status.empty()) EXPECT_EQ(status, settled_status) << file.original_path;
    if (status == "purged") {
      EXPECT_FALSE(fs::exists(file.original_path)) << file.original_path;
    } else if (!fs::exists(file.original_path)) {
      ++missing;
    } else {
      std::ifstream in(file.original_path, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), file.content);
    }
  }
  EXPECT_EQ(missing, 0) << "files not back in their folders";
  const std::vector<std::string> left = regular_files_under(review_folder + "/03_Quillmere_Vault");
  EXPECT_EQ(left.size(), 0u) << "files left in the vault, the first: "
                             << (left.empty() ? "" : left.front());
  const Json state = json_file(review_folder + "/approval_state.json");
  for (const auto& [group_id, statuses] : statuses_of_group) {
    if (statuses.size() != 1) continue;
    EXPECT_EQ(state["groups"][group_id].value("status", ""), *statuses.begin()) << group_id;
  }
}
}  // namespace

class CrashTest : public VaultServerTest {
 protected:
  void SetUp() override {
    VaultServerTest::SetUp();
    start_server();
  }

  // Sends the operation on a connection of its own, waits until the action log holds `lines`
  // lines of `action` (or the run has ended), and kills the server at once.
  // Returns how many such lines there were once the server was dead.
  int kill_after(VaultOperation operation, const std::string& action, int lines) {
    LogLineCounter counter(review_folder_, action);
    RawConnection connection(port());
    connection.send(request_of(operation));
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (counter.count() < lines && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    server_->kill_now();
    return counter.count();
  }

  // The files every entry of the map says are in the vault, each back at its original path.
  static std::vector<std::string> moved_by_map(const std::string& review_folder) {
    std::vector<std::string> originals;
    for (const TrackedFile& file : files_in_vault_by_map(review_folder)) {
      if (fs::exists(file.vault_path)) originals.push_back(file.original_path);
    }
    return originals;
  }

  // After a restart: a restore answers, brings back every file the map knows in the vault and
  // every other one the crashed run had taken, and loses nothing.
  void restore_after_restart(const VaultRunBefore& before_crash, VaultOperation crashed) {
    start_server();
    const std::vector<std::string> known = moved_by_map(review_folder_);
    const HttpAnswer restored = run(VaultOperation::restore);
    ASSERT_EQ(restored.status, 200) << restored.body;
    rerun_counts_.push_back(restored.json()["restore"]["restored_count"].get<int>());
    for (const std::string& original : known) {
      EXPECT_TRUE(fs::exists(original)) << "the map knew it, yet it was not restored: " << original;
    }
    expect_no_violations(vault_invariant_violations(before_crash, crashed, std::nullopt));
    expect_vault_settled(review_folder_, before_crash.tracked, "restored");
  }

  // After a restart: a purge answers and leaves every tracked file recorded as purged.
  void purge_after_restart(const VaultRunBefore& before_crash) {
    start_server();
    const HttpAnswer purged = run(VaultOperation::purge);
    ASSERT_EQ(purged.status, 200) << purged.body;
    rerun_counts_.push_back(purged.json()["purge"]["purged_count"].get<int>());
    expect_no_violations(
        vault_invariant_violations(before_crash, VaultOperation::purge, std::nullopt));
    expect_vault_settled(review_folder_, before_crash.tracked, "purged");
  }

  // A crashed purge is run again; a crashed move or restore is followed by a restore.
  void run_again_after_restart(const VaultRunBefore& before_crash, VaultOperation crashed) {
    if (crashed == VaultOperation::purge) {
      purge_after_restart(before_crash);
    } else {
      restore_after_restart(before_crash, crashed);
    }
  }

  // How many files each run after a restart restored (or purged), for the summary line.
  std::string rerun_counts_text() const {
    std::string text;
    for (int count : rerun_counts_) text += (text.empty() ? "" : ", ") + std::to_string(count);
    return text;
  }

  std::vector<int> rerun_counts_;
};

class ThousandFileCrashTest : public CrashTest {
 protected:
  static constexpr int FILES = 1000;

  // 1,000 pairs of equal files, every group approved; the other copy of each pair is moved.
  void SetUp() override {
    CrashTest::SetUp();
    for (int k = 0; k < FILES; ++k) {
      const std::string name = "file_" + std::to_string(k) + ".txt";
      const std::string content = "content of file " + std::to_string(k);
      write("data/kept/" + name, content);
      write("data/copies/" + name, content);
    }
    write("data/notes.txt", "not a duplicate");
    scan_data();
    ASSERT_EQ(post_action("approve-confirmed").status, 200);
    const Json groups = report()["groups"];
    for (const Json& group : groups) {
      for (const Json& duplicate : group["duplicates"]) {
        const std::string original = duplicate["path"];
        movable_.push_back({original, read(original), ""});
      }
    }
    ASSERT_EQ(movable_.size(), static_cast<std::size_t>(FILES));
    save_state("approved");
  }

  // Where the runs are cut: the first file, either side of the checkpoint of 200 files, and
  // places between; the full run cuts at many more.
  static std::vector<int> cut_points() {
    if (full_run()) {
      std::vector<int> points = {0, 1, 2, 199, 200, 201, 399, 400, 401, 999};
      for (int k = 17; k < FILES; k += 61) points.push_back(k);
      return points;
    }
    if (sanitizer_build()) return {1, 201};
    return {1, 200, 201, 650};
  }

  // After a move of every file: `operation` killed once `action` lines reach each cut point,
  // each time from the same state, then run again after a restart.
  void kill_after_moving_everything(VaultOperation operation, const std::string& action,
                                    const std::string& label) {
    const HttpAnswer moved = run(VaultOperation::move);
    ASSERT_EQ(moved.status, 200) << moved.body;
    ASSERT_EQ(moved.json()["move"]["moved_count"], FILES);
    save_state("moved");
    const std::vector<TrackedFile> in_vault = files_in_vault_by_map(review_folder_);
    int points = 0;
    for (int cut : cut_points()) {
      SCOPED_TRACE(label + " killed after " + std::to_string(cut) + " files");
      restore_state("moved");
      start_server();
      const VaultRunBefore before = capture_before(review_folder_, {data()}, in_vault);
      const int done = kill_after(operation, action, cut);
      if (cut < FILES - 100) EXPECT_LT(done, FILES) << "the " << label << " ended before the kill";
      expect_no_violations(vault_invariant_violations(before, operation, std::nullopt));
      run_again_after_restart(before, operation);
      ++points;
      if (HasFailure()) return;
    }
    std::cout << "[crashes] 1,000-file " << label << ": " << points << " crash points; "
              << (operation == VaultOperation::purge ? "purged" : "restored")
              << " after each restart: " << rerun_counts_text() << "\n";
  }

  std::vector<TrackedFile> movable_;
};

TEST_F(ThousandFileCrashTest, MoveKilledAnywhereLosesNothingAndARestoreBringsEverythingBack) {
  int points = 0;
  for (int cut : cut_points()) {
    SCOPED_TRACE("move killed after " + std::to_string(cut) + " files");
    restore_state("approved");
    start_server();
    const VaultRunBefore before = capture_before(review_folder_, {data()}, movable_);
    const int done = kill_after(VaultOperation::move, "moved_to_vault", cut);
    if (cut < FILES - 100) EXPECT_LT(done, FILES) << "the move ended before the kill";
    expect_no_violations(vault_invariant_violations(before, VaultOperation::move, std::nullopt));
    restore_after_restart(before, VaultOperation::move);
    ++points;
    if (HasFailure()) return;
  }
  std::cout << "[crashes] 1,000-file move: " << points
            << " crash points; restored after each restart: " << rerun_counts_text() << "\n";
}

TEST_F(ThousandFileCrashTest, RestoreKilledAnywhereLosesNothingAndCanBeRunAgain) {
  kill_after_moving_everything(VaultOperation::restore, "restored_from_vault", "restore");
}

TEST_F(ThousandFileCrashTest, PurgeKilledAnywhereLeavesEveryFileRecordedAndCanBeRunAgain) {
  kill_after_moving_everything(VaultOperation::purge, "purged_from_vault", "purge");
}

class ExactCrashPointTest : public CrashTest {
 protected:
  // Three duplicates in two groups.
  void SetUp() override {
    CrashTest::SetUp();
    ASSERT_FALSE(strace_program().empty())
        << "strace is missing: run scripts/setup --test, which installs it";
    write("data/Downloads/report.pdf", "quarterly report");
    write("data/Desktop/report.pdf", "quarterly report");
    write("data/Downloads/photo.jpg", "holiday photo");
    write("data/Downloads/Old/photo (1).jpg", "holiday photo");
    write("data/Desktop/photo copy.jpg", "holiday photo");
    scan_data();
    ASSERT_EQ(post_action("approve-confirmed").status, 200);
    save_state("approved");
  }

  // The calls that change files or records, in the order the request's thread made them.
  std::vector<std::pair<std::string, int>> crash_points(VaultOperation operation) {
    const std::string prefix = path("calls/trace");
    fs::create_directories(path("calls"));
    start_server();  // as fresh as at each crash point, so that the counts agree
    {
      StraceSession session(server_->pid(),
                            {"-ff", "-o", prefix, "-e",
                             std::string("trace=openat,write,close,fsync,mkdir,rename,") +
                                 NO_REPLACE_RENAME_CALL + ",unlinkat"});
      EXPECT_EQ(run(operation).status, 200);
    }
    std::vector<std::string> sequence;
    for (std::vector<std::string>& calls : call_sequences(prefix)) {
      if (calls.size() > sequence.size()) sequence = std::move(calls);  // the request's thread
    }
    fs::remove_all(path("calls"));
    std::vector<std::pair<std::string, int>> points;
    std::map<std::string, int> seen;
    bool after_change = false;
    for (const std::string& call : sequence) {
      const int n = ++seen[call];
      // The sample: each file's rename or deletion and the call right after it, where the
      // change is still recorded nowhere but in memory.
      const bool change = call == NO_REPLACE_RENAME_CALL || call == "unlinkat";
      if (full_run() || change || call == "rename" || after_change) points.emplace_back(call, n);
      after_change = change;
    }
    return points;
  }

  // Runs the operation with strace attached by `options` (an injected SIGKILL), then makes sure
  // the server is dead. Returns whether the injection itself had killed it.
  bool run_under_strace(VaultOperation operation, const std::vector<std::string>& options) {
    {
      StraceSession session(server_->pid(), options);
      run(operation);
      const auto deadline = Clock::now() + std::chrono::seconds(5);
      while (!server_->has_ended() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    const bool crashed = server_->has_ended();
    server_->kill_now();
    return crashed;
  }

  void crash_at_every_point(VaultOperation operation, const std::string& state,
                            const std::vector<TrackedFile>& tracked, const std::string& label) {
    restore_state(state);
    const auto points = crash_points(operation);
    ASSERT_FALSE(points.empty());
    int crashed = 0;
    for (const auto& [call, n] : points) {
      SCOPED_TRACE(label + " killed on entering " + call + " #" + std::to_string(n));
      restore_state(state);
      start_server();
      const VaultRunBefore before = capture_before(review_folder_, {data()}, tracked);
      crashed += run_under_strace(operation, {"-e", "trace=" + call, "-e",
                                              "inject=" + call + ":signal=SIGKILL:when=" +
                                                  std::to_string(n)});
      expect_no_violations(vault_invariant_violations(before, operation, std::nullopt));
      run_again_after_restart(before, operation);
      if (HasFailure()) return;
    }
    std::cout << "[crashes] " << label << ": " << points.size() << " exact crash points, "
              << crashed << " crashed\n";
    EXPECT_GT(crashed, 0);
  }
};

TEST_F(ExactCrashPointTest, MoveKilledAtAnyCallLeavesEveryFileRecoverable) {
  std::vector<TrackedFile> movable;
  const Json groups = report()["groups"];
    for (const Json& group : groups) {
    for (const Json& duplicate : group["duplicates"]) {
      movable.push_back({duplicate["path"], read(duplicate["path"].get<std::string>()), ""});
    }
  }
  crash_at_every_point(VaultOperation::move, "approved", movable, "small move");
}

// The move reads each group's Actual again before its first duplicate leaves; a crash in the
// middle of that read, in the first group or after another group moved, loses nothing.
TEST_F(ExactCrashPointTest, MoveKilledWhileReadingAnActualAgainLeavesEveryFileRecoverable) {
  std::vector<TrackedFile> movable;
  std::vector<std::string> actuals;
  const Json groups = report()["groups"];
  for (const Json& group : groups) {
    actuals.push_back(group["actual"]["path"]);
    for (const Json& duplicate : group["duplicates"]) {
      movable.push_back({duplicate["path"], read(duplicate["path"].get<std::string>()), ""});
    }
  }
  for (const std::string& actual : actuals) {
    SCOPED_TRACE("move killed reading " + actual);
    restore_state("approved");
    start_server();
    const VaultRunBefore before = capture_before(review_folder_, {data()}, movable);
    EXPECT_TRUE(run_under_strace(VaultOperation::move, {"-P", actual, "-e", "trace=read", "-e",
                                                        "inject=read:signal=SIGKILL:when=1"}));
    expect_no_violations(vault_invariant_violations(before, VaultOperation::move, std::nullopt));
    restore_after_restart(before, VaultOperation::move);
    if (HasFailure()) return;
  }
}

TEST_F(ExactCrashPointTest, RestoreKilledAtAnyCallLeavesEveryFileRecoverable) {
  ASSERT_EQ(run(VaultOperation::move).status, 200);
  save_state("moved");
  crash_at_every_point(VaultOperation::restore, "moved", files_in_vault_by_map(review_folder_),
                       "small restore");
}
TEST_F(ExactCrashPointTest, PurgeKilledAtAnyCallDeletesNothingUnrecorded) {
  ASSERT_EQ(run(VaultOperation::move).status, 200);
  save_state("moved");
  crash_at_every_point(VaultOperation::purge, "moved", files_in_vault_by_map(review_folder_),
                       "small purge");
}

// A purge that named a file and then failed to delete it, or was cut short before it could; the
// user then put the file back at its place by hand, or deleted it. Neither makes it purged.
class PurgeIntentRecoveryTest : public VaultServerTest {};

TEST_F(PurgeIntentRecoveryTest, AFileBackAtItsPlaceIsNeverRecordedPurged) {
  write("data/Downloads/report.pdf", "quarterly report");
  write("data/Desktop/report.pdf", "quarterly report");
  start_server();
  scan_data();
  ASSERT_EQ(post_action("approve-confirmed").status, 200);
  ASSERT_EQ(run(VaultOperation::move).status, 200);
  save_state("moved");
  const std::string map_path = review_folder_ + "/05_Restore_Map/restore_map.json";
  const Json entry = Json::parse(read(map_path))["entries"][0];
  const std::string vault = entry["vault_path"], original = entry["original_path"];
  const std::string named = " group_id=" + entry["group_id"].get<std::string>() + " source=" +
                            vault + " original=" + original + " result=";
  const std::string intent = "2026-01-05T10:00:00+00:00 action=purging_from_vault" + named +
                             "about to be permanently removed\n";
  const std::string failure = "2026-01-05T10:00:01+00:00 action=purge_failed" + named +
                              "purge failed: [Errno 16] Device or resource busy: '" + vault + "'\n";
  enum class Then { moved_back, copied_back, deleted };  // what the user did with the vault file
  struct Case {
    const char* story;
    std::string lines;
    Then then;
    const char* status;  // the entry's after the restart
  };
  const Case cases[] = {
      {"moved back after a failed purge", intent + failure, Then::moved_back, "restored"},
      {"moved back after a purge cut short", intent, Then::moved_back, "restored"},
      {"copied back after a failed purge", intent + failure, Then::copied_back, "moved"},
      {"copied back after a purge cut short", intent, Then::copied_back, "moved"},
      {"deleted by hand after a failed purge", intent + failure, Then::deleted, "moved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.story);
    server_->kill_now();
    restore_state("moved");
    std::ofstream(review_folder_ + "/04_Logs/actions_log.txt", std::ios::app) << c.lines;
    if (c.then == Then::moved_back) fs::rename(vault, original);
    if (c.then == Then::copied_back) {
      write(original, read(vault));  // modified later than the scan saw it
      fs::last_write_time(original, fs::last_write_time(vault) + std::chrono::hours(1));
    }
    fs::remove(vault);
    start_server();  // start-up recovery reads the folder

    const Json counts = http_get(port(), "/api/scan/" + scan_id_ + "/approvals").json()["counts"];
    EXPECT_EQ(counts["cleaned_files"], 0) << counts.dump();
    EXPECT_EQ(counts["cleaned_bytes"], 0);
    const Json after = Json::parse(read(map_path));
    EXPECT_EQ(after["entries"][0]["status"], std::string(c.status));
    if (c.then != Then::deleted) EXPECT_EQ(read(original), "quarterly report");
    EXPECT_EQ(read(review_folder_ + "/04_Logs/actions_log.txt").find("purge_recovered"),
              std::string::npos);
  }
}
}  // namespace quillmere
