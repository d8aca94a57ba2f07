// The folder walk against `find` visiting the same folders (pruning what the rules skip) with
// the same stat and lstat calls per file. Run on a tree made by bench_tree, with a warm cache:
//   QUILLMERE_BENCH_TREE=/tmp/quillmere-bench-tree build/walk_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/process_usage.h"
#include "scanning/folder_walk.h"

namespace {
std::string tree_root() {
  const char* root = std::getenv("QUILLMERE_BENCH_TREE");
  return root ? root : "/tmp/quillmere-bench-tree";
}

void BM_Walk(benchmark::State& state, bool with_callback) {
  std::size_t files = 0, events = 0;
  for (auto _ : state) {
    quillmere::WalkResults results;
    quillmere::WalkOptions options;
    if (with_callback) {
      options.progress = [&](std::string_view, const quillmere::ProgressValues&) { ++events; };
    }
    quillmere::walk_directory(tree_root(), options, results);
    files = results.records.size();
  }
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK_CAPTURE(BM_Walk, no_callback, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_Walk, with_callback, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// GNU find: lstat per entry while walking, stat for -xtype, the same folders pruned.
void BM_FindSameCalls(benchmark::State& state) {
  std::string command =
      "find '" + tree_root() +
      "' -mindepth 1 -type d \\( -name .git -o -name node_modules -o -name venv -o -name .venv "
      "-o -name __pycache__ -o -name Backups.backupdb -o -name '.*' -o -iname '*.app' "
      "-o -iname '*.photoslibrary' \\) -prune -o -xtype f -printf '%s %T@ %p\\n' > /dev/null";
  double before = quillmere::children_cpu_seconds();
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
  }
  // The CPU column counts this process only; find's own time is its children's.
  const double find_cpu_seconds = quillmere::children_cpu_seconds() - before;
  state.counters["find_cpu_ms"] =
      benchmark::Counter(find_cpu_seconds * 1000.0 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FindSameCalls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}  // namespace

BENCHMARK_MAIN();
