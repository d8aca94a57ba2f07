// A whole scan of a generated tree: time, peak memory and the share of each stage.
//
// The tree (QUILLMERE_BENCH_FILES files, 200,000 by default) is generated under $TMPDIR or
// /tmp and removed afterwards. Most files are empty sparse files of distinct sizes (walked, never
// hashed); three in twenty form a same-size triple of small real files, two of them copies, so
// detection hashes 30,000 files and forms 10,000 confirmed groups at the default size.
// QUILLMERE_BENCH_TREE names an existing tree to scan instead (for example one made by
// bench/make_tree.py); it is left in place.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "foundation/errors.h"
#include "platform/process_usage.h"
#include "scanning/scan_run.h"

namespace quillmere {
namespace {
using Clock = std::chrono::steady_clock;

constexpr int FILES_PER_FOLDER = 100;
constexpr int FOLDERS_PER_TOP = 50;

std::int64_t bench_file_count() {
  const char* text = std::getenv("QUILLMERE_BENCH_FILES");
  return text ? std::max<std::int64_t>(std::atoll(text), 20) : 200000;
}

std::string make_bench_root() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/quillmere_bench_XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw_os_error(errno, pattern);
  return pattern;
}

void make_file(const std::string& path, const std::string& content, std::int64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw_os_error(errno, path);
  if (!content.empty() && ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
    throw_os_error(errno, path);
  }
  if (::ftruncate(fd, size) != 0) throw_os_error(errno, path);
  ::close(fd);
}

// Spreads `count` files over folders of 100 in top folders of 50 (file i lives in folder i/100).
void generate_tree(const std::string& root, std::int64_t count) {
  std::string folder;
  for (std::int64_t i = 0; i < count; ++i) {
    if (i % FILES_PER_FOLDER == 0) {
      const std::int64_t folder_number = i / FILES_PER_FOLDER;
      folder = root + "/top_" + std::to_string(folder_number / FOLDERS_PER_TOP) + "/folder_" +
               std::to_string(folder_number % FOLDERS_PER_TOP);
      std::filesystem::create_directories(folder);
    }
    const std::int64_t triple = i / 20;
    switch (i % 20) {
      case 0:  // an original: a small real file whose size it shares with the next two
      case 1: {  // its copy, in the same folder under a copy name
        const std::string content = "photo " + std::to_string(triple) + std::string(500 + triple % 3000, 'x');
        make_file(folder + "/photo_" + std::to_string(triple) + (i % 20 == 1 ? " (1).jpg" : ".jpg"),
                  content, static_cast<std::int64_t>(content.size()));
        break;
      }
      case 2: {  // same size, other content
        std::string content = "photo " + std::to_string(triple) + std::string(500 + triple % 3000, 'y');
        make_file(folder + "/other_" + std::to_string(triple) + ".jpg", content,
                  static_cast<std::int64_t>(content.size()));
        break;
      }
      default:  // a sparse file of a size no other file has: walked, never hashed
        make_file(folder + "/document_" + std::to_string(i) + ".pdf", {}, 1048576 + i);
    }
  }
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Pages the process touched for the first time (or again, after handing them back): each is a
// fault the kernel serves, dearer where memory is scarce or comes back from a host.
double page_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

double peak_rss_mib() { return static_cast<double>(peak_resident_bytes()) / (1024.0 * 1024.0); }

void BM_WholeScan(benchmark::State& state) {
  const char* given_tree = std::getenv("QUILLMERE_BENCH_TREE");
  const std::string root = make_bench_root();
  const std::string tree = given_tree ? std::string(given_tree) : root + "/tree";
  if (!given_tree) generate_tree(tree, bench_file_count());
  const double rss_before = peak_rss_mib();

  Clock::time_point started, walk_done, hashing_done, grouped, summarised, finished;
  bool walking = true;
  ScanRequest request;
  request.hash_during_walk = state.range(0) != 0;
  request.folders = {tree};
  request.output_root = root + "/out";
  request.progress = [&](std::string_view event, const ProgressValues&) {
    const Clock::time_point now = Clock::now();
    if (walking && (event.substr(0, 5) == "hash_" || event == "groups_found")) {
      walking = false;
      walk_done = now;
    }
    if (event.substr(0, 5) == "hash_") hashing_done = now;
    if (event == "groups_found") {
      grouped = now;
      if (hashing_done < walk_done) hashing_done = walk_done;
    }
    if (event == "scan_completed") summarised = now;
  };
  ScanResult result;
  double cpu_before = 0;
  double faults_before = 0;
  for (auto _ : state) {
    cpu_before = process_cpu_seconds();
    faults_before = page_faults();
    started = Clock::now();
    result = scan_folders(request);
    finished = Clock::now();
  }
  state.counters["cpu_s"] = process_cpu_seconds() - cpu_before;
  state.counters["page_faults"] = page_faults() - faults_before;
  const double total = seconds_between(started, finished);
  const double tail = seconds_between(hashing_done, finished);  // grouping, summary, reports
  const double peak = peak_rss_mib();
  state.counters["files"] = static_cast<double>(result.summary.total_files);
  state.counters["groups"] = static_cast<double>(result.summary.duplicate_group_count);
  state.counters["hashed"] = static_cast<double>(result.summary.hashed_file_count);
  state.counters["walk_s"] = seconds_between(started, walk_done);
  state.counters["hash_s"] = seconds_between(walk_done, hashing_done);
  state.counters["group_s"] = seconds_between(hashing_done, grouped);
  state.counters["summary_s"] = seconds_between(grouped, summarised);
  state.counters["reports_s"] = seconds_between(summarised, finished);
  state.counters["tail_share_pct"] = 100.0 * tail / total;
  state.counters["peak_rss_MiB"] = peak;
  state.counters["rss_before_scan_MiB"] = rss_before;
  // Peak over the 64 MiB allowance, per scanned file; the target is below 1024.
  state.counters["bytes_per_file_over_64MiB"] =
      (peak - 64.0) * 1048576.0 / static_cast<double>(std::max<std::int64_t>(result.summary.total_files, 1));
  // What giving the scan's memory back costs, which a caller that waits for it pays too.
  const Clock::time_point releasing = Clock::now();
  result = ScanResult{};
  state.counters["release_s"] = seconds_between(releasing, Clock::now());
  std::filesystem::remove_all(root);
}
// With and without hashing during the walk; the peak memory is the process's, so only the
// first run's is the scan's own. The first run also pays for faulting in the memory that the
// second reuses: to compare the two, run each alone (--benchmark_filter=hash_during_walk:1, then
// :0), alternating, several times.
BENCHMARK(BM_WholeScan)->ArgName("hash_during_walk")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}  // namespace
}  // namespace quillmere

BENCHMARK_MAIN();
