// Grouping a scan's records: mostly unique sizes, 1% in pairs of equal size and extension
// whose files are gone (so hashing fails and the very-likely pass scores their names).
// Peak memory is reported as max_rss_mib.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "detection/grouping.h"
#include "detection/names.h"
#include "platform/process_usage.h"

namespace {
std::vector<quillmere::FileRecord> make_records(std::size_t count) {
  std::vector<quillmere::FileRecord> records;
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    quillmere::FileRecord record;
    bool paired = i % 100 == 1;  // pairs with the record before it
    std::size_t base = paired ? i - 1 : i;
    record.name = "holiday photo " + std::to_string(base) + (paired ? " copy" : "") + ".jpg";
    record.path = "/nonexistent/quillmere-bench/Downloads/folder_" + std::to_string(i / 50) + "/" +
                  record.name;
    record.normalized_name = quillmere::normalize_name(record.name);
    record.extension = "jpg";
    record.size_bytes = 1000000 + static_cast<std::int64_t>(base);
    record.created_at = record.modified_at = record.accessed_at = "2024-05-01T10:20:30+02:00";
    record.inode = i;
    records.push_back(std::move(record));
  }
  return records;
}

void BM_DetectDuplicateGroups(benchmark::State& state) {
  const std::vector<quillmere::FileRecord> input = make_records(static_cast<std::size_t>(state.range(0)));
  quillmere::MatchResult result;
  for (auto _ : state) {
    state.PauseTiming();
    result = {};  // freeing the previous result is not part of grouping
    std::vector<quillmere::FileRecord> records = input;
    state.ResumeTiming();
    result = quillmere::detect_duplicate_groups(std::move(records));
  }
  std::size_t groups = result.groups.size();
  state.counters["groups"] = static_cast<double>(groups);
  state.counters["max_rss_mib"] =
      static_cast<double>(quillmere::peak_resident_bytes()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_DetectDuplicateGroups)
    ->Arg(250000)->Arg(500000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
}  // namespace

BENCHMARK_MAIN();
