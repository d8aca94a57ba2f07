// Scan store and job manager figures: start-up with 25 reports of 10,000 and of 100,000 groups
// each (the larger about 6 GB on disk, written once per run) with its time, CPU time and
// memory, one such report read, the groups answer of a scan with 100,000 groups finished in
// the process and of one loaded from its report, and a status poll while a scan runs, each
// over the real loopback server as well as in the store alone. Reports are written by the real
// report writer into a temporary folder.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/process_usage.h"
#include "reports/report_files.h"
#include "reports/review_folder.h"
#include "web/app.h"
#include "web/http_server.h"
#include "reports/report_reader.h"
#include "web/router.h"
#include "web/scan_jobs.h"
#include "web/scan_store.h"
#include "running_server.h"

namespace quillmere {
namespace {
namespace fs = std::filesystem;

FileRecord file(std::size_t group, int copy) {
  FileRecord record;
  record.name = "IMG_" + std::to_string(100000 + group) + (copy ? " (1).jpg" : ".jpg");
  record.path = std::string(copy ? "/Users/someone/Desktop/Old photos/" : "/Users/someone/Downloads/") +
                record.name;
  record.normalized_name = "img_" + std::to_string(100000 + group) + ".jpg";
  record.extension = "jpg";
  record.size_bytes = 2'000'000 + static_cast<std::int64_t>(group);
  record.created_at = record.modified_at = record.accessed_at = "2024-05-01T10:20:30+02:00";
  record.inode = 1000 + group * 2 + copy;
  record.sha256 = std::string(64, 'a');
  return record;
}

ScanResult scan_with_groups(const std::string& scan_id, const std::string& review_folder,
                            std::size_t group_count) {
  ScanResult result;
  ScanSummary& summary = result.summary;
  summary.scan_id = scan_id;
  summary.started_at = summary.completed_at = "2024-05-01T10:20:30+02:00";
  summary.scan_folders = {"/Users/someone/Downloads", "/Users/someone/Desktop"};
  summary.review_folder = review_folder;
  summary.files_by_extension = {{"jpg", static_cast<std::int64_t>(group_count * 2)}};
  summary.duplicate_group_count = summary.confirmed_duplicate_groups =
      static_cast<std::int64_t>(group_count);
  result.groups.reserve(group_count);
  for (std::size_t i = 0; i < group_count; ++i) {
    DuplicateGroup group;
    char id[32];
    std::snprintf(id, sizeof id, "group_%03zu", i + 1);
    group.group_id = id;
    group.classification = CONFIRMED;
    group.confidence = 100;
    group.reason = "Same size and SHA-256 content hash.";
    group.recommended_action = "Keep the Actual file; review the duplicates before moving them.";
    group.actual = file(i, 0);
    group.duplicates = {file(i, 1)};
    group.candidates = {group.duplicates[0], group.actual};
    result.groups.push_back(std::move(group));
  }
  return result;
}

struct TempFolder {
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "quillmere_bench_XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path); }
  std::string path;
};

// `report_count` review folders with a report of `group_count` groups each, as the report
// writer writes them; written once per size and kept until the process ends.
const std::string& home_with_reports(std::size_t group_count, int report_count = 25) {
  static std::map<std::pair<std::size_t, int>, TempFolder> homes;
  const auto [home, added] = homes.try_emplace({group_count, report_count});
  if (added) {
    for (int i = 0; i < report_count; ++i) {
      char scan_id[32];
      std::snprintf(scan_id, sizeof scan_id, "2024-05-01_10-20-%02d", i);
      const std::string folder = home->second.path + "/Quillmere_Review_" + scan_id;
      const ScanResult result = scan_with_groups(scan_id, folder, group_count);
      write_report_files(result.summary, result.records, result.groups,
                         result.cleanup_candidates, create_review_structure(folder));
    }
  }
  return home->second.path;
}

double in_mb(std::optional<std::int64_t> bytes) {
  return static_cast<double>(bytes.value_or(0)) / (1024.0 * 1024.0);
}

// Time is wall time; process_cpu_s counts every loading thread, so on an idle machine with
// two cores the wall time is about half of it. Memory: resident after the load with the store
// still alive, and the peak during the load, both less what the process held before.
void BM_LoadExisting25Reports(benchmark::State& state) {
  const std::string& home = home_with_reports(static_cast<std::size_t>(state.range(0)));
  double cpu = 0;
  double resident = 0;
  double peak = 0;
  for (auto _ : state) {
    restart_peak_resident();
    const double resident_before = in_mb(resident_bytes());
    const double before = process_cpu_seconds();
    ScanStore store;
    store.load_existing(home, 25);
    benchmark::DoNotOptimize(store.latest());
    cpu += process_cpu_seconds() - before;
    resident += in_mb(resident_bytes()) - resident_before;
    peak += in_mb(peak_resident_bytes_since_restart()) - resident_before;
  }
  const auto per_run = [&](double total) { return total / static_cast<double>(state.iterations()); };
  state.counters["process_cpu_s"] = per_run(cpu);
  state.counters["rss_after_MB"] = per_run(resident);
  state.counters["peak_rss_MB"] = per_run(peak);
}
BENCHMARK(BM_LoadExisting25Reports)->ArgName("groups")->Arg(10'000)->Arg(100'000)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One report checked in memory, as at start-up, in the writer's layout and by the general
// reader that other layouts go to (100,000 groups: about 250 MB).
void BM_ReadReport(benchmark::State& state) {
  const std::string report = home_with_reports(static_cast<std::size_t>(state.range(0)), 1) +
      "/Quillmere_Review_2024-05-01_10-20-00/01_Reports/quillmere_report.json";
  const bool general = state.range(1) != 0;
  std::ifstream file(report, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (auto _ : state) {
    benchmark::DoNotOptimize(general ? index_report_generally(text) : index_report(text));
  }
  state.counters["report_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ReadReport)->ArgNames({"groups", "general_reader"})
    ->Args({10'000, 0})->Args({100'000, 0})->Args({100'000, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// The text of the groups answer is written once, on the thread that finished the scan.
void BM_AddScanWith100000Groups(benchmark::State& state) {
  const ScanResult result = scan_with_groups("big", "/Users/someone/Quillmere_Review_big", 100'000);
  for (auto _ : state) {
    ScanStore store;
    store.add(result);
    benchmark::DoNotOptimize(store.latest());
  }
}
BENCHMARK(BM_AddScanWith100000Groups)->Unit(benchmark::kMillisecond)->Iterations(3);


// A status poll (the view copied and written as JSON) while the worker applies progress events
// as fast as it can.
void BM_StatusPollDuringScan(benchmark::State& state) {
  std::atomic<bool> done{false};
  std::atomic<std::int64_t> events{0};
  ScanJobManager jobs(
      [&](const ScanRequest& request) {
        const std::string folder = "/Users/someone/Downloads/Some folder/with a longer name/";
        for (std::int64_t n = 1; !done; ++n) {
          const std::string path = folder + "file_" + std::to_string(n) + ".jpg";
          request.progress("path_seen", {{"current_path", path}});
          request.progress("file_scanned", {{"current_path", path}, {"files_scanned", n}});
          events += 2;
        }
        return ScanResult{};
      },
      [](const ScanResult&) {});
  const std::string id = jobs.start_scan({}).job_id;
  while (events < 1000) std::this_thread::yield();
  for (auto _ : state) {
    StringSink sink;
    JsonWriter writer(sink);
    write_json(writer, *jobs.status(id));
    benchmark::DoNotOptimize(sink.text());
  }
  done = true;
  jobs.stop();
  state.counters["progress_events"] = static_cast<double>(events);
}
BENCHMARK(BM_StatusPollDuringScan)->Unit(benchmark::kMicrosecond);
// Sends a GET over a new connection and reads the whole answer; returns its byte count.
std::size_t http_get(int port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot connect");
  }
  const std::string request =
      "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  if (::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    throw std::runtime_error("cannot send");
  }
  static thread_local std::vector<char> buffer(1 << 20);
  std::string head;  // the status line, to tell a refusal from the answer measured
  std::size_t total = 0;
  for (ssize_t count; (count = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
    if (head.size() < 12) head.append(buffer.data(), std::min<std::size_t>(count, 12 - head.size()));
    total += count;
  }
  ::close(fd);
  if (head != "HTTP/1.0 200") throw std::runtime_error("not answered 200: " + head);
  return total;
}

// From an empty store to the first answered request: what start-up adds before serving.
void BM_HttpStartUpWith25ReportsOf10000Groups(benchmark::State& state) {
  const std::string& home = home_with_reports(10'000);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_before = process_cpu_seconds();
    auto app = std::make_unique<App>();
    app->scans.load_existing(home, 25);
    HttpServer server(0, [&](Request& request) { return route_request(request, *app); });
    std::thread serving([&] { server.serve(); });
    benchmark::DoNotOptimize(http_get(server.port(), "/api/scans"));
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["process_cpu_s"] = process_cpu_seconds() - cpu_before;
    server.stop();
    serving.join();
  }
}
BENCHMARK(BM_HttpStartUpWith25ReportsOf10000Groups)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_HttpGroupsOf100000Groups(benchmark::State& state) {
  RunningServer running;
  running.app.scans.add(scan_with_groups("big", "/Users/someone/Quillmere_Review_big", 100'000));
  std::size_t bytes = 0;
  const double before = process_cpu_seconds();
  for (auto _ : state) bytes = http_get(running.server.port(), "/api/scan/big/groups");
  state.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["process_cpu_ms"] =  // server and client together, per request
      (process_cpu_seconds() - before) * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HttpGroupsOf100000Groups)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same answer for scans loaded at start-up, read from their report files: three scans in
// turn, so that none is answered from the few answers the store keeps.
void BM_HttpGroupsOfALoadedReportOf100000Groups(benchmark::State& state) {
  const std::string& home = home_with_reports(100'000);
  RunningServer running;
  running.app.scans.load_existing(home, 25);
  std::size_t bytes = 0;
  int turn = 0;
  const double before = process_cpu_seconds();
  for (auto _ : state) {
    const std::string scan_id = "2024-05-01_10-20-0" + std::to_string(turn++ % 3);
    bytes = http_get(running.server.port(), "/api/scan/" + scan_id + "/groups");
  }
  state.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["process_cpu_ms"] =
      (process_cpu_seconds() - before) * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HttpGroupsOfALoadedReportOf100000Groups)
    ->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

// A real background scan of 20,000 files, polled over HTTP while it runs.
void BM_HttpStatusPollWhileAScanRuns(benchmark::State& state) {
  static TempFolder tree;
  static const bool made = [] {
    for (int folder = 0; folder < 20; ++folder) {
      const std::string path = tree.path + "/folder_" + std::to_string(folder);
      fs::create_directories(path);
      for (int i = 0; i < 1000; ++i) {
        std::FILE* file = std::fopen((path + "/file_" + std::to_string(i) + ".txt").c_str(), "w");
        std::fprintf(file, "%d", 100000 + i);  // equal sizes: every file is hashed too
        std::fclose(file);
      }
    }
    return true;
  }();
  (void)made;
  RunningServer running;
  ScanRequest request;
  request.folders = {tree.path};
  request.output_root = tree.path + "/out";
  const std::string job_id = running.app.jobs.start_scan(request).job_id;
  const std::string target = "/api/scan/status/" + job_id;
  std::int64_t polls_while_running = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(http_get(running.server.port(), target));
    if (running.app.jobs.status(job_id)->status == "running") ++polls_while_running;
  }
  state.counters["polls_while_running"] = static_cast<double>(polls_while_running);
}
BENCHMARK(BM_HttpStatusPollWhileAScanRuns)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();
}  // namespace
}  // namespace quillmere

BENCHMARK_MAIN();
