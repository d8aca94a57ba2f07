// Fault injection into the real server: strace makes the Nth call of one kind (openat, write,
// fsync, rename, ...) of a request fail with a real error, for every N up to the number of such
// calls the request makes, through a scan's report writing and through a move, restore and purge
// of a small fixture. Each case must end in a true success or a clear error answer, and the
// promises of support/vault_invariants.h must hold afterwards.
//
// scripts/test runs a sample of N for each call; QUILLMERE_FAULTS=full runs every N with every
// error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>

#include "platform/traced_calls.h"
#include "support/strace_session.h"
#include "support/vault_server_fixture.h"

namespace quillmere {
namespace {
namespace fs = std::filesystem;

// The calls a scan or a vault action makes on files, with the errors each can meet for real.
const std::vector<std::pair<std::string, std::vector<std::string>>> FAULT_CALLS = {
    {"openat", {"ENOSPC", "EACCES", "EIO"}},
    {"read", {"EIO"}},
    {READ_AT_OFFSET_CALL, {"EIO"}},
    {"write", {"ENOSPC", "EIO"}},
    {"close", {"EIO"}},
    {"fsync", {"EIO", "ENOSPC"}},
    {"mkdir", {"ENOSPC", "EACCES"}},
    {"rename", {"ENOSPC", "EACCES", "EIO"}},
    {NO_REPLACE_RENAME_CALL, {"ENOSPC", "EACCES", "EIO"}},
    {"link", {"ENOSPC", "EIO"}},
    {"unlink", {"EACCES", "EIO"}},
    {"unlinkat", {"EACCES", "EIO"}},
    {STATUS_AT_CALL, {"EACCES", "EIO"}},
    {"fchmod", {"EPERM", "EIO"}},
    {"utimensat", {"EPERM", "EIO"}},
    {LIST_FOLDER_CALL, {"EIO"}},
};

struct FaultCase {
  std::string call;
  std::string error;
  int n = 0;
};

bool complete_run() {
  const char* mode = std::getenv("QUILLMERE_FAULTS");
  return mode != nullptr && std::string(mode) == "full";
}

// Every N of every call with every error, or a sample that keeps each call's first, last and a
// few between (fewer under a sanitizer, where each request is several times slower).
std::vector<FaultCase> plan_cases(const std::map<std::string, int>& counts,
                                  const std::set<std::string>& excluded) {
  const bool full = complete_run();
  const int samples = sanitizer_build() ? 2 : 4;
  std::vector<FaultCase> cases;
  for (const auto& [call, errors] : FAULT_CALLS) {
    auto count = counts.find(call);
    if (count == counts.end() || excluded.count(call)) continue;
    const int total = count->second;
    std::set<int> ns;
    if (full || total <= samples) {
      for (int n = 1; n <= total; ++n) ns.insert(n);
    } else {
      for (int k = 0; k < samples; ++k) ns.insert(1 + k * (total - 1) / (samples - 1));
    }
    for (const std::string& error : errors) {
      for (int n : ns) cases.push_back({call, error, n});
      if (!full) break;
    }
  }
  return cases;
}

std::string traced_calls(const std::set<std::string>& extra = {}) {
  std::string list;
  std::set<std::string> calls = extra;
  for (const auto& [call, errors] : FAULT_CALLS) calls.insert(call);
  for (const std::string& call : calls) list += (list.empty() ? "" : ",") + call;
  return list;
}

std::string describe(const FaultCase& fault) {
  return fault.call + ":error=" + fault.error + ":when=" + std::to_string(fault.n);
}
}  // namespace

class FaultInjectionTest : public VaultServerTest {
 protected:
  // The user's files: two groups to approve (one with two duplicates), one group the user
  // ignores, a file of its own, and in the vault a file already standing where the move will
  // want to put a duplicate.
  void SetUp() override {
    VaultServerTest::SetUp();
    ASSERT_FALSE(strace_program().empty())
        << "strace is missing: run scripts/setup --test, which installs it";
    write("data/Downloads/report.pdf", "quarterly report");
    write("data/Desktop/report.pdf", "quarterly report");
    write("data/Downloads/photo.jpg", "holiday photo");
    write("data/Downloads/Old/photo (1).jpg", "holiday photo");
    write("data/Desktop/photo copy.jpg", "holiday photo");
    write("data/Music/song.mp3", "la la la");
    write("data/Music/Old/song.mp3", "la la la");
    write("data/Desktop/unique.txt", "only one of these");
    start_server();
    scan_data();
  }

  // Approves the report and photo groups, ignores the song group and puts the squatter in the
  // vault; returns the files the move may take.
  std::vector<TrackedFile> approve_fixture() {
    std::vector<TrackedFile> movable;
    const Json groups = report()["groups"];
    for (const Json& group : groups) {
      const std::string id = group["group_id"];
      const std::string content = read(group["actual"]["path"].get<std::string>());
      if (content == "la la la") {
        EXPECT_EQ(post_action("ignore-group", Json({{"group_id", id}}).dump()).status, 200);
        continue;
      }
      EXPECT_EQ(post_action("approve-group", Json({{"group_id", id}}).dump()).status, 200);
      for (const Json& duplicate : group["duplicates"]) {
        movable.push_back({duplicate["path"], content, ""});
      }
    }
    const std::string first = movable.front().original_path;
    write(review_folder_ + "/03_Quillmere_Vault/confirmed_duplicates" + first, "squatter");
    return movable;
  }

  // The calls a request makes, counted per thread by a run under strace without faults.
  std::map<std::string, int> count_calls(const std::function<void()>& reset,
                                         const std::function<HttpAnswer()>& request,
                                         const std::vector<std::string>& extra_options,
                                         std::vector<FaultCase>& pinned) {
    reset();
    const std::string prefix = path("calls/trace");
    fs::create_directories(path("calls"));
    std::vector<std::string> options = {"-ff", "-o", prefix, "-e", "trace=" + traced_calls()};
    options.insert(options.end(), extra_options.begin(), extra_options.end());
    {
      StraceSession session(server_->pid(), options);
      const HttpAnswer answer = request();
      EXPECT_EQ(answer.status, 200) << "without a fault: " << answer.body;
    }
    std::map<std::string, int> counts = calls_per_thread(prefix);
    // Always tried, each once the home of a fault that was mended: the status of a cross-volume
    // copy just created (the copy was left in the vault), and the first write of the scan's
    // restore map and approval state (a report that reads beside a map that does not).
    for (int n : first_calls_after(prefix, "openat", "O_EXCL|O_NOFOLLOW", STATUS_AT_CALL)) {
      pinned.push_back({STATUS_AT_CALL, "EIO", n});
    }
    for (const char* file : {"restore_map.json", "approval_state.json"}) {
      for (int n : first_calls_after(prefix, "openat", file, "write")) {
        pinned.push_back({"write", "ENOSPC", n});
      }
    }
    fs::remove_all(path("calls"));
    return counts;
  }

  // Runs every planned case: back to the saved state, the request under strace with the one
  // fault, and the promises checked. `extra` adds injections to every case (and to the count).
  void run_cases(const std::string& label, const std::function<void()>& reset,
                 const std::function<void()>& capture, const std::function<HttpAnswer()>& request,
                 const std::function<std::vector<std::string>(const HttpAnswer&)>& violations,
                 const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    std::vector<std::string> extra_options;
    std::set<std::string> extra_calls;
    for (const auto& [call, injection] : extra) {
      extra_options.insert(extra_options.end(), {"-e", "inject=" + call + ":" + injection});
      extra_calls.insert(call);
    }
    std::vector<FaultCase> pinned;
    const std::map<std::string, int> counts = count_calls(reset, request, extra_options, pinned);
    std::vector<FaultCase> cases = plan_cases(counts, extra_calls);
    if (!complete_run()) cases.insert(cases.end(), pinned.begin(), pinned.end());
    ASSERT_FALSE(cases.empty());
    int injected = 0, errors = 0;
    const std::string trace = path("trace.txt");
    for (const FaultCase& fault : cases) {
      SCOPED_TRACE(label + " with " + describe(fault));
      reset();
      capture();
      std::vector<std::string> options = {"-o", trace, "-e",
                                          "trace=" + traced_calls(extra_calls), "-e",
                                          "inject=" + describe(fault)};
      options.insert(options.end(), extra_options.begin(), extra_options.end());
      HttpAnswer answer;
      {
        StraceSession session(server_->pid(), options);
        answer = request();
      }
      ASSERT_TRUE(server_->has_ended() == false) << "the server died";
      if (trace_shows_injection(trace, fault.call)) ++injected;
      if (answer.status != 200) ++errors;
      const std::vector<std::string> broken = violations(answer);
      for (const std::string& violation : broken) ADD_FAILURE() << violation;
      if (!broken.empty()) {
        std::cerr << "answer: " << answer.raw.substr(0, 2000) << "\n";
        return;  // one case's story is enough to mend it
      }
    }
    std::cout << "[faults] " << label << ": " << cases.size() << " cases, " << injected
              << " faults injected, " << errors << " error answers\n";
    RecordProperty(label + "_cases", static_cast<int>(cases.size()));
    EXPECT_GT(injected, 0);
  }

  // The fixture approved and moved once, with a new file where one moved file came from: the
  // state a restore or purge starts from.
  void prepare_moved_state() {
    approve_fixture();
    const HttpAnswer moved = run(VaultOperation::move);
    ASSERT_EQ(moved.status, 200) << moved.body;
    const Json entries = moved.json()["move"]["moved"];
    ASSERT_EQ(entries.size(), 3u);
    write(entries[1]["original_path"].get<std::string>(), "a new file in its place");
    save_state("moved");
  }

  void run_vault_cases(const std::string& label, VaultOperation operation,
                       const std::string& state, std::vector<TrackedFile> tracked,
                       const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    VaultRunBefore before;
    run_cases(
        label, [&] { restore_state(state); },
        [&] { before = capture_before(review_folder_, {data()}, tracked); },
        [&] { return run(operation); },
        [&](const HttpAnswer& answer) {
          return vault_invariant_violations(before, operation, answer);
        },
        extra);
  }
};

TEST_F(FaultInjectionTest, ScanEndsInTrueReportsOrAClearError) {
  const auto user_files = file_states_under(data());
  auto remove_review_folders = [&] {
    for (const auto& item : fs::directory_iterator(root())) {
      if (item.path().filename().string().rfind("Quillmere_Review_", 0) == 0) {
        fs::remove_all(item.path());
      }
    }
  };
  run_cases(
      "scan", remove_review_folders, [] {},
      [&] { return http_post(port(), "/api/scan", Json({{"folders", {data()}}}).dump()); },
      [&](const HttpAnswer& answer) {
        return scan_invariant_violations(user_files, data(), answer);
      });
}

TEST_F(FaultInjectionTest, MoveLosesNothingWhateverCallFails) {
  const std::vector<TrackedFile> movable = approve_fixture();
  save_state("approved");
  run_vault_cases("move", VaultOperation::move, "approved", movable);
}

TEST_F(FaultInjectionTest, MoveAcrossVolumesLosesNothingWhateverCallFails) {
  const std::vector<TrackedFile> movable = approve_fixture();
  save_state("approved");
  // Every rename meets another volume, so each file goes by copy, flush, check and delete.
  run_vault_cases("move_across_volumes", VaultOperation::move, "approved", movable,
                  {{NO_REPLACE_RENAME_CALL, "error=EXDEV"}});
}

TEST_F(FaultInjectionTest, RestoreLosesNothingWhateverCallFails) {
  prepare_moved_state();
  run_vault_cases("restore", VaultOperation::restore, "moved",
                  files_in_vault_by_map(review_folder_));
}

TEST_F(FaultInjectionTest, PurgeDeletesOnlyWhatItRecordsWhateverCallFails) {
  prepare_moved_state();
  run_vault_cases("purge", VaultOperation::purge, "moved", files_in_vault_by_map(review_folder_));
}
}  // namespace quillmere
