// Previewing one file of a scan with 100,000 duplicate groups (a report of about 300 MB): each
// request checks that the file belongs to the scan, reads its size and a text snippet.
// Run: build/preview_bench --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/json_writer.h"
#include "foundation/records.h"
#include "review/scan_paths.h"
#include "web/file_preview.h"

namespace quillmere {
namespace {
constexpr int GROUP_COUNT = 100'000;

FileRecord record_at(const std::string& path) {
  FileRecord record;
  record.path = path;
  record.name = path.substr(path.rfind('/') + 1);
  record.normalized_name = "holiday notes";
  record.extension = "txt";
  record.size_bytes = 2'345'678;
  record.created_at = record.modified_at = record.accessed_at = "2024-05-01T10:00:00+02:00";
  record.inode = 123456789;
  record.sha256 = std::string(64, 'a');
  return record;
}

// A review folder whose report lists GROUP_COUNT groups of an Actual and one duplicate under
// the fixture's own folder; only the last group's files exist.
class ScanFixture {
 public:
  ScanFixture() {
    char pattern[] = "/tmp/quillmere_bench_XXXXXX";
    root_ = mkdtemp(pattern);
    folder_ = root_ + "/Quillmere_Review_2024-05-01_10-20-30";
    std::filesystem::create_directories(folder_ + "/01_Reports");
    std::filesystem::create_directories(root_ + "/Downloads");
    std::ofstream(last_file()) << std::string(100'000, 'x');
    std::FILE* file = std::fopen((folder_ + "/01_Reports/quillmere_report.json").c_str(), "w");
    {
      FileSink sink(file, "report");
      JsonWriter writer(sink);
      writer.begin_object();
      writer.member("scan_id", "2024-05-01_10-20-30");
      writer.key("groups");
      writer.begin_array();
      for (int i = 1; i <= GROUP_COUNT; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "group_%03d", i);
        DuplicateGroup group;
        group.group_id = id;
        group.classification = "confirmed_duplicate";
        group.confidence = 100;
        group.reason = "Same size and SHA-256 content hash.";
        group.recommended_action = "Keep the Actual file and move the duplicates to the vault.";
        group.actual = record_at(root_ + "/Documents/notes_" + std::to_string(i) + ".txt");
        group.duplicates = {record_at(root_ + "/Downloads/notes_" + std::to_string(i) + ".txt")};
        group.candidates = {group.duplicates[0], group.actual};
        write_json(writer, group);
      }
      writer.end_array();
      writer.key("cleanup_candidates");
      writer.value(Json::array());
      writer.end_object();
      sink.flush();
    }
    std::fclose(file);
  }
  ~ScanFixture() { std::filesystem::remove_all(root_); }
  const std::string& folder() const { return folder_; }
  std::string last_file() const {
    return root_ + "/Downloads/notes_" + std::to_string(GROUP_COUNT) + ".txt";
  }
  std::string unlisted_file() const { return folder_ + "/../Downloads/other.txt"; }
  std::uintmax_t report_bytes() const {
    return std::filesystem::file_size(folder_ + "/01_Reports/quillmere_report.json");
  }

 private:
  std::string root_;
  std::string folder_;
};

ScanFixture& scan() {
  static ScanFixture fixture;
  return fixture;
}

void BM_PreviewListedTextFile(benchmark::State& state) {
  preview_metadata(scan().folder(), scan().last_file());  // the first read fills the cache
  for (auto _ : state) {
    benchmark::DoNotOptimize(preview_metadata(scan().folder(), scan().last_file()));
  }
  state.counters["report_MB"] = static_cast<double>(scan().report_bytes()) / 1e6;
}

void BM_PreviewColdReport(benchmark::State& state) {
  for (auto _ : state) {
    clear_scan_paths_cache();
    benchmark::DoNotOptimize(preview_metadata(scan().folder(), scan().last_file()));
  }
}

// A refusal resolves every path the report names before it can say no.
void BM_RefuseUnlistedFile(benchmark::State& state) {
  std::ofstream(scan().unlisted_file()) << "not scanned";
  for (auto _ : state) {
    try {
      resolve_preview_path(scan().folder(), scan().unlisted_file());
    } catch (const std::exception& e) {
      benchmark::DoNotOptimize(e.what());
    }
  }
}

BENCHMARK(BM_PreviewListedTextFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewColdReport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RefuseUnlistedFile)->Unit(benchmark::kMillisecond);
}  // namespace
}  // namespace quillmere

BENCHMARK_MAIN();
