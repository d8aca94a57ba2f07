// Writing a scan's two largest reports: the records report and the report JSON, whose groups
// repeat their members' records. Records have the field lengths of a real home folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "detection/names.h"
#include "reports/report_files.h"

namespace {
// Times RecordsReport from construction to finish() over made-up records, which are built once
// before the loop so that their cost stays out of the figure. The records vary by index: every
// seventh name starts with a non-ASCII letter, forty in a row share a folder, and every eighth has
// no hash.
std::vector<quillmere::FileRecord> make_records(std::size_t count) {
  std::vector<quillmere::FileRecord> records;
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    quillmere::FileRecord record;
    record.name = (i % 7 == 0 ? "Übersicht " : "holiday report ") + std::to_string(i) + ".pdf";
    record.path = "/Users/ana/Documents/Work/Clients/project " + std::to_string(i / 40) +
                  "/2024 drafts and exports/" + record.name;
    record.normalized_name = quillmere::normalize_name(record.name);
    record.extension = "pdf";
    record.size_bytes = 100000 + static_cast<std::int64_t>(i);
    record.created_at = "2024-05-01T10:20:30+02:00";
    record.modified_at = "2023-11-12T08:00:01+01:00";
    record.accessed_at = "2024-06-02T19:45:00+02:00";
    record.inode = 1000000 + i;
    // Record 9 gets 64 nines and record 10 gets 64 a's; 0 and 8 never occur as digits, because
    // those indexes are multiples of 8.
    if (i % 8 != 0) record.sha256 = std::string(64, "0123456789abcdef"[i % 16]);
    records.push_back(std::move(record));
  }
  return records;
}

void BM_RecordsReport(benchmark::State& state) {
  const std::vector<quillmere::FileRecord> records = make_records(static_cast<std::size_t>(state.range(0)));
  // The process id keeps two runs at the same time from writing to one file.
  const std::string path = std::filesystem::temp_directory_path() /
                           ("quillmere_reports_bench_" + std::to_string(::getpid()) + ".json");
  for (auto _ : state) {
    quillmere::RecordsReport report(path, "2024-05-01_10-20-30", records);
    report.finish();
  }
  // The size is read after the last finish() and before the file is removed.
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
  std::filesystem::remove(path);
}
BENCHMARK(BM_RecordsReport)->Arg(130000)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
