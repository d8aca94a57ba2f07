// Moving N approved small duplicates into the vault within one volume, then restoring them.
// Every group holds an Actual and one duplicate, so each file also costs a group mark and a
// checkpointed restore map that grows with the run; the sizes 1,000 and 10,000 show whether the
// time grows linearly. Run: build/vault_bench (one iteration per size; wall-clock time).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "detection/file_digest.h"
#include "foundation/json_writer.h"
#include "foundation/records.h"
#include "review/approvals.h"
#include "review/vault_move.h"
#include "review/vault_restore.h"
#include "scanning/file_metadata.h"

namespace quillmere {
namespace {
void write_file(const std::string& path, const std::string& content) {
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // a caller reads or hashes the file.
  std::ofstream(path, std::ios::binary) << content;
}

// A temporary tree: user files in 100 folders and the review folder of their scan, with every
// group approved.
class ApprovedScan {
 public:
  // Builds the folder in the order its parts depend on each other: directories, then the report,
  // whose groups create the user files as they are written, then an empty restore map, and
  // approval last.
  explicit ApprovedScan(int duplicates) {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/quillmere_vault_bench_XXXXXX";
    root_ = mkdtemp(pattern);
    folder_ = root_ + "/Quillmere_Review_2024-05-01_10-20-30";
    for (const char* sub : {"/01_Reports", "/03_Quillmere_Vault", "/04_Logs", "/05_Restore_Map"}) {
      std::filesystem::create_directories(folder_ + sub);
    }
    std::FILE* file = std::fopen((folder_ + "/01_Reports/quillmere_report.json").c_str(), "w");
    {
      // The inner scope ends the sink and the writer before fclose takes away the FILE they write
      // to.
      FileSink sink(file, "report");
      JsonWriter writer(sink);
      writer.begin_object();
      writer.member("scan_id", "2024-05-01_10-20-30");
      writer.key("groups");
      writer.begin_array();
      for (int k = 1; k <= duplicates; ++k) write_group(writer, k);
      writer.end_array();
      writer.end_object();
      sink.flush();
    }
    std::fclose(file);
    write_file(folder_ + "/05_Restore_Map/restore_map.json",
               "{\"scan_id\": \"2024-05-01_10-20-30\", \"entries\": [], \"note\": \"\"}");
    // This gets just the folder path, so the report must be complete and closed on disk by now.
    approve_confirmed(folder_);
  }
  ~ApprovedScan() { std::filesystem::remove_all(root_); }
  const std::string& folder() const { return folder_; }

 private:
  void write_group(JsonWriter& writer, int k) {
    // The remainder spreads the groups evenly: 1,000 groups put 10 in each folder, 10,000 put 100,
    // at two files a group.
    const std::string dir = root_ + "/user/folder_" + std::to_string(k % 100);
    std::filesystem::create_directories(dir);
    // The number makes the content differ between groups, while both files of one group get the
    // same bytes and so the same hash.
    const std::string content = "small file number " + std::to_string(k);
    DuplicateGroup group;
    // Adding 100000 and dropping the leading 1 pads the number to five digits: 7 becomes 100007,
    // then group_00007. Ids stay distinct up to 99,999 groups.
    group.group_id = "group_" + std::to_string(100000 + k).substr(1);
    group.classification = CONFIRMED;
    group.confidence = 100;
    for (const char* name : {"/photo_", "/photo copy_"}) {
      const std::string path = dir + name + std::to_string(k) + ".jpg";
      write_file(path, content);
      FileRecord record = collect_file_metadata(path);
      record.sha256 = hash_file(path);
      group.candidates.push_back(record);
    }
    group.actual = group.candidates[0];
    group.duplicates = {group.candidates[1]};
    write_json(writer, group);
  }

  std::string root_;
  std::string folder_;
};

void BM_MoveApprovedDuplicates(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Held by pointer so that the tree can be deleted at a chosen point, while the clock is
    // stopped.
    auto scan = std::make_unique<ApprovedScan>(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    const MoveOutcome outcome = move_approved_duplicates(scan->folder());
    state.PauseTiming();
    // A run that moved fewer files would look faster than it is, so it is reported as an error
    // instead of a time.
    if (outcome.moved.size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("not every file moved");
    }
    scan.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MoveApprovedDuplicates)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_RestoreMovedFiles(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto scan = std::make_unique<ApprovedScan>(static_cast<int>(state.range(0)));
    // The move is only preparation here and runs with the clock stopped; the timed part starts
    // with the files already in the vault.
    move_approved_duplicates(scan->folder());
    state.ResumeTiming();
    const RestoreOutcome outcome = restore_moved_files(scan->folder());
    state.PauseTiming();
    if (outcome.restored.size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("not every file restored");
    }
    scan.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RestoreMovedFiles)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
}  // namespace
}  // namespace quillmere

BENCHMARK_MAIN();
