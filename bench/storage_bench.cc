// The space-to-get-back answer of a scan with 100,000 groups of real files (an Actual and one
// duplicate each; every third duplicate a hard link of its Actual), over the real loopback
// server: the first answer, which reads every member's status and asks the file system for
// shared blocks, and a kept one, which reads the statuses again to see that nothing changed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "running_server.h"

namespace quillmere {
namespace {
namespace fs = std::filesystem;
namespace beast = boost::beast;
using tcp = boost::asio::ip::tcp;

constexpr std::size_t GROUPS = 100'000;
constexpr const char* RECORDED_AT = "2024-05-01T10:20:30+02:00";
constexpr std::time_t RECORDED_SECONDS = 1714551630;

FileRecord record_of(const std::string& path) {
  const struct timespec times[2] = {{RECORDED_SECONDS, 0}, {RECORDED_SECONDS, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  struct stat status {};
  ::stat(path.c_str(), &status);
  FileRecord record;
  record.path = path;
  record.name = fs::path(path).filename().string();
  record.normalized_name = record.name;
  record.extension = "txt";
  record.size_bytes = status.st_size;
  record.created_at = record.modified_at = record.accessed_at = RECORDED_AT;
  record.inode = status.st_ino;
  return record;
}

// The files and the scan of them, made once per process.
struct Tree {
  Tree() {
    std::string pattern = (fs::temp_directory_path() / "quillmere_storage_XXXXXX").string();
    root = mkdtemp(pattern.data());
    scan.summary.scan_id = "big";
    scan.summary.review_folder = root + "/Quillmere_Review_big";
    scan.groups.reserve(GROUPS);
    for (std::size_t i = 0; i < GROUPS; ++i) {
      const std::string folder = root + "/" + std::to_string(i / 1000);
      if (i % 1000 == 0) fs::create_directory(folder);
      const std::string actual = folder + "/file " + std::to_string(i) + ".txt";
      const std::string duplicate = folder + "/file " + std::to_string(i) + " (1).txt";
      std::ofstream(actual) << "content of file " << i;
      if (i % 3 == 0) {
        fs::create_hard_link(actual, duplicate);
      } else {
        std::ofstream(duplicate) << "content of file " << i;
      }
      DuplicateGroup group;
      group.group_id = "group_" + std::to_string(i + 1);
      group.classification = "confirmed_duplicate";
      group.confidence = 100;
      group.actual = record_of(actual);
      group.duplicates = {record_of(duplicate)};
      group.candidates = {group.actual, group.duplicates[0]};
      scan.groups.push_back(std::move(group));
    }
    // The new files reach the disk now, not while the answers are timed.
    ::sync();
  }
  ~Tree() { fs::remove_all(root); }
  std::string root;
  ScanResult scan;
};

const Tree& tree() {
  static const Tree made;
  return made;
}

std::size_t get(int port, const std::string& target) {
  boost::asio::io_context io;
  tcp::socket socket(io);
  socket.connect({boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
  beast::http::request<beast::http::empty_body> request(beast::http::verb::get, target, 11);
  request.set(beast::http::field::host, "127.0.0.1:" + std::to_string(port));
  beast::http::write(socket, request);
  beast::flat_buffer buffer;
  beast::http::response_parser<beast::http::string_body> parser;
  parser.body_limit(1ull << 32);
  beast::http::read(socket, buffer, parser);
  if (parser.get().result() != beast::http::status::ok) {
    throw std::runtime_error("answered " + std::to_string(parser.get().result_int()) + ": " +
                             parser.get().body().substr(0, 200));
  }
  return parser.get().body().size();
}

// Each run stores the scan anew, so nothing kept of an earlier answer is used.
void BM_FirstStorageAnswerOf100000Groups(benchmark::State& state) {
  const Tree& files = tree();
  RunningServer running;
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    running.app.scans.add(files.scan);
    state.ResumeTiming();
    bytes = get(running.server.port(), "/api/scan/big/storage");
  }
  state.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_FirstStorageAnswerOf100000Groups)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_KeptStorageAnswerOf100000Groups(benchmark::State& state) {
  const Tree& files = tree();
  RunningServer running;
  running.app.scans.add(files.scan);
  get(running.server.port(), "/api/scan/big/storage");
  for (auto _ : state) {
    benchmark::DoNotOptimize(get(running.server.port(), "/api/scan/big/storage"));
  }
}
BENCHMARK(BM_KeptStorageAnswerOf100000Groups)
    ->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
}  // namespace
}  // namespace quillmere

BENCHMARK_MAIN();
