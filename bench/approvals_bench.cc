// Deciding one group of a scan with 100,000 duplicate groups: the report (about 300 MB of JSON)
// is read through the identity-keyed index cache, the approval state read and written whole.
// Run: build/approvals_bench --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "foundation/json_writer.h"
#include "foundation/records.h"
#include "review/approvals.h"
#include "reports/report_reader.h"

namespace quillmere {
namespace {
// Builds one temporary review folder on the first call of scan(), then times single approvals and
// the approval summary against it, turning each returned summary into text. The benchmarks share
// that folder, its approval_state.json and the report index cache, so each prepares the state file
// before its timed loop: two delete it and two start from bulk approvals. They run in the order of
// their registration, and the state file one leaves is there for the next. The folder is removed
// when the process exits.
constexpr int GROUP_COUNT = 100'000;

FileRecord record_at(const std::string& path) {
  FileRecord record;
  record.path = path;
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path becomes the name.
  record.name = path.substr(path.rfind('/') + 1);
  record.normalized_name = "holiday photo";
  record.extension = "jpg";
  record.size_bytes = 2'345'678;
  record.created_at = "2024-05-01T10:00:00+02:00";
  record.modified_at = "2024-05-01T10:00:00+02:00";
  record.accessed_at = "2024-05-01T10:00:00+02:00";
  record.inode = 123456789;
  record.sha256 = std::string(64, 'a');
  return record;
}

// A review folder whose report holds GROUP_COUNT groups of an Actual and one duplicate.
class ScanFixture {
 public:
  ScanFixture() {
    char pattern[] = "/tmp/quillmere_bench_XXXXXX";
    folder_ = mkdtemp(pattern);
    std::filesystem::create_directories(folder_ + "/01_Reports");
    std::filesystem::create_directories(folder_ + "/05_Restore_Map");
    std::FILE* file = std::fopen((folder_ + "/01_Reports/quillmere_report.json").c_str(), "w");
    {
      // The block ends the writer and the sink before fclose, so neither outlives the open file.
      FileSink sink(file, "report");
      JsonWriter writer(sink);
      writer.begin_object();
      writer.member("scan_id", "2024-05-01_10-20-30");
      writer.member("phase", "full_local_review_flow");
      writer.key("summary");
      writer.value(Json::object());
      writer.key("groups");
      writer.begin_array();
      for (int i = 1; i <= GROUP_COUNT; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "group_%03d", i);
        DuplicateGroup group;
        group.group_id = id;
        // Multiples of 3 are the very likely groups, 33,333 of the 100,000; the other 66,667 are
        // confirmed. BM_ApproveGroupAllDecided relies on this split.
        group.classification = i % 3 ? "confirmed_duplicate" : "very_likely_duplicate";
        group.confidence = i % 3 ? 100 : 95;
        group.reason = "Same size and SHA-256 content hash.";
        group.recommended_action = "Keep the Actual file and move the duplicates to the vault.";
        group.actual = record_at("/Users/me/Pictures/Holidays 2023/photo_" + std::to_string(i) + ".jpg");
        group.duplicates = {record_at("/Users/me/Downloads/photo_" + std::to_string(i) + " (1).jpg")};
        group.candidates = {group.duplicates[0], group.actual};
        write_json(writer, group);
      }
      writer.end_array();
      writer.key("cleanup_candidates");
      writer.value(Json::array());
      writer.member("note", "Quillmere detects duplicate candidates locally.");
      writer.end_object();
      sink.flush();
    }
    std::fclose(file);
  }
  ~ScanFixture() { std::filesystem::remove_all(folder_); }
  const std::string& folder() const { return folder_; }
  std::uintmax_t report_bytes() const {
    return std::filesystem::file_size(folder_ + "/01_Reports/quillmere_report.json");
  }

 private:
  std::string folder_;
};

ScanFixture& scan() {
  static ScanFixture fixture;
  return fixture;
}

// The answer's text is part of the work: the route writes the whole summary as JSON.
void approve_and_answer(const std::string& folder, int i) {
  char id[32];
  // The format must match the fixture's ids: %03d only pads, so 1 gives group_001 and 7920 gives
  // group_7920. 7919 shares no factor with 100,000, so successive values of i jump about the
  // report and return to a group only after 100,000 steps: 0 gives group_001, 1 gives group_7920,
  // 13 gives group_2948.
  std::snprintf(id, sizeof id, "group_%03d", 1 + (i * 7919) % GROUP_COUNT);
  benchmark::DoNotOptimize(summary_text(approve_group(folder, id)));
}

void BM_ApproveGroupFewDecisions(benchmark::State& state) {
  const std::string& folder = scan().folder();
  std::filesystem::remove(folder + "/approval_state.json");
  approve_and_answer(folder, 0);  // the first read of the report fills the cache
  int i = 0;
  // The remainder keeps to the same ten groups, so the number of decided groups does not grow with
  // the iterations.
  for (auto _ : state) approve_and_answer(folder, ++i % 10);
  state.counters["report_MB"] = static_cast<double>(scan().report_bytes()) / 1e6;
}

void BM_ApproveGroupAllDecided(benchmark::State& state) {
  const std::string& folder = scan().folder();
  approve_confirmed(folder);
  // The ids 3, 6, ... 99999 are the groups the fixture did not mark confirmed, so with the call
  // above every group is decided before timing starts.
  ignore_groups(folder, [] {
    std::vector<std::string> ids;
    for (int i = 3; i <= GROUP_COUNT; i += 3) {
      char id[32];
      std::snprintf(id, sizeof id, "group_%03d", i);
      ids.push_back(id);
    }
    return ids;
  }());
  int i = 0;
  for (auto _ : state) approve_and_answer(folder, ++i);
  state.counters["state_MB"] =
      static_cast<double>(std::filesystem::file_size(folder + "/approval_state.json")) / 1e6;
}

// GET approvals on the same scan: the summary of 100,000 decisions and its text.
void BM_ApprovalSummaryAllDecided(benchmark::State& state) {
  const std::string& folder = scan().folder();
  // Adds approvals only: the ignored third comes from the state file that
  // BM_ApproveGroupAllDecided leaves, so that one has to run first.
  approve_confirmed(folder);
  for (auto _ : state) benchmark::DoNotOptimize(summary_text(approval_summary(folder)));
}

void BM_ApproveGroupColdReport(benchmark::State& state) {
  const std::string& folder = scan().folder();
  std::filesystem::remove(folder + "/approval_state.json");
  int i = 0;
  for (auto _ : state) {
    // Cleared inside the loop, so that each timed approval has to read the report again.
    clear_report_index_cache();
    approve_and_answer(folder, ++i % 10);
  }
}

BENCHMARK(BM_ApproveGroupFewDecisions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApproveGroupAllDecided)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApprovalSummaryAllDecided)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApproveGroupColdReport)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace
}  // namespace quillmere

BENCHMARK_MAIN();
