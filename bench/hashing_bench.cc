// Hashing the files whose size repeats, against a minimal two-thread loop of OpenSSL SHA-256
// with 1 MiB reads over the same files (the reference). Run on a tree made by bench_tree, with
// a warm cache:   QUILLMERE_BENCH_TREE=/tmp/quillmere-bench-tree build/hashing_bench
// The last lines give the ratios of the medians, wall and CPU (user + system, all threads).
// The reference reads the files in the walk's order, as a loop over a listing would; a second
// run of it in the pass's order (size class by size class) shows how much of the gap is that
// order alone (on a tree written in walk order, reading it in that order costs less CPU).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>

#include "detection/hashing.h"
#include "platform/process_usage.h"
#include "scanning/folder_walk.h"

namespace {
std::string tree_root() {
  const char* root = std::getenv("QUILLMERE_BENCH_TREE");
  return root ? root : "/tmp/quillmere-bench-tree";
}

const std::vector<quillmere::FileRecord>& tree_records() {
  static const std::vector<quillmere::FileRecord> records = [] {
    quillmere::WalkResults results;
    quillmere::walk_directory(tree_root(), {}, results);
    return std::move(results.records);
  }();
  return records;
}

std::vector<std::string> same_size_paths(bool in_hashing_order) {
  std::vector<std::size_t> order = quillmere::same_size_order(tree_records());
  if (!in_hashing_order) std::sort(order.begin(), order.end());
  std::vector<std::string> paths;
  for (std::size_t position : order) paths.push_back(tree_records()[position].path);
  return paths;
}

// Wall and CPU seconds of each timed run, per benchmark, for the ratios printed at the end.
struct Runs {
  std::vector<double> wall, cpu;
  double median(std::vector<double> values) const {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }
};
Runs hashing_runs, reference_runs, reference_in_hashing_order_runs;

// Times one run into `runs`.
template <typename Run>
void timed(Runs& runs, Run run) {
  const auto wall_start = std::chrono::steady_clock::now();
  const double cpu_start = quillmere::process_cpu_seconds();
  run();
  runs.cpu.push_back(quillmere::process_cpu_seconds() - cpu_start);
  runs.wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count());
}

void BM_HashSameSizeCandidates(benchmark::State& state) {
  std::int64_t hashed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<quillmere::FileRecord> records = tree_records();
    quillmere::CandidateHashResult result;
    state.ResumeTiming();
    timed(hashing_runs, [&] { result = quillmere::hash_same_size_candidates(std::move(records)); });
    // Freeing the records handed back is no more part of hashing than copying them in was.
    state.PauseTiming();
    hashed = result.hashed_file_count;
    result = {};
    state.ResumeTiming();
  }
  state.counters["files"] = static_cast<double>(hashed);
}
BENCHMARK(BM_HashSameSizeCandidates)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);

// The reference: two threads take the next file, read it in 1 MiB chunks into SHA-256.
// Argument 1: in the pass's order rather than the walk's.
void BM_ReferenceTwoThreadSha256(benchmark::State& state) {
  const bool in_hashing_order = state.range(0) == 1;
  const std::vector<std::string> paths = same_size_paths(in_hashing_order);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::int64_t> total{0};
    auto work = [&] {
      std::vector<unsigned char> buffer(1048576);
      EVP_MD_CTX* context = EVP_MD_CTX_new();
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      for (std::size_t i; (i = next++) < paths.size();) {
        int fd = ::open(paths[i].c_str(), O_RDONLY);
        if (fd < 0) continue;
        EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
        for (ssize_t count; (count = ::read(fd, buffer.data(), buffer.size())) > 0;) {
          EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(count));
          total += count;
        }
        EVP_DigestFinal_ex(context, digest, &length);
        ::close(fd);
      }
      EVP_MD_CTX_free(context);
    };
    timed(in_hashing_order ? reference_in_hashing_order_runs : reference_runs, [&] {
      std::thread other(work);
      work();
      other.join();
    });
    bytes = total;
  }
  state.counters["files"] = static_cast<double>(paths.size());
  state.counters["MiB"] = static_cast<double>(bytes) / 1048576.0;
}
BENCHMARK(BM_ReferenceTwoThreadSha256)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Runs& ours = hashing_runs;
  auto print_ratios = [&](const char* name, const Runs& reference) {
    if (ours.wall.empty() || reference.wall.empty()) return;
    std::printf("hashing / %s (medians): wall %.2f s / %.2f s = %.2fx, CPU %.2f s / %.2f s = %.2fx\n",
                name, ours.median(ours.wall), reference.median(reference.wall),
                ours.median(ours.wall) / reference.median(reference.wall), ours.median(ours.cpu),
                reference.median(reference.cpu), ours.median(ours.cpu) / reference.median(reference.cpu));
  };
  print_ratios("reference in hashing order", reference_in_hashing_order_runs);
  print_ratios("reference", reference_runs);
  return 0;
}
