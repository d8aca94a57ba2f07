/*
 * Ends the process when a property breaks, and builds the files on disk that fuzz targets read.
 * The work folder is made once and resolved through real_path(), and write_file() adds any folders
 * missing from a path. Setup and write errors also end in fail(), while reading and removing
 * report nothing.
 */
#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "foundation/json_writer.h"

namespace quillmere::fuzz {
void fail(const char* condition, const char* file, int line, std::string_view detail) {
  // The precision bounds the print, since a string_view need not end in NUL.
  std::fprintf(stderr, "%s:%d: property violated: %s\n  %.*s\n", file, line, condition,
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

const std::string& work_folder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillmere-fuzz-XXXXXX";
    // mkdtemp overwrites the six X's in place, so pattern then holds the real name.
    if (!::mkdtemp(pattern.data())) fail("mkdtemp", __FILE__, __LINE__, pattern);
    return real_path(pattern);
  }();
  return folder;
}

void write_file(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing brings out buffered write errors; a failed open shows here too.
  if (!file.flush()) fail("write", __FILE__, __LINE__, path);
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool file_exists(const std::string& path) {
  struct stat status {};
  // lstat does not follow a final link, so a dangling link counts as existing.
  return ::lstat(path.c_str(), &status) == 0;
}

void remove_tree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string report_text(const std::string& actual, const std::string& duplicate,
                        const std::string& cleanup_candidate) {
  Json report = Json::object();
  report["scan_id"] = "2024-05-01_10-20-30";
  Json group = Json::object();
  group["group_id"] = "g1";
  group["classification"] = "confirmed_duplicate";
  group["confidence"] = 100;
  group["actual"] = {{"path", actual}, {"size_bytes", 3}};
  group["duplicates"] = Json::array({Json{{"path", duplicate}, {"size_bytes", 3}}});
  report["groups"] = Json::array({group});
  // Here the path sits one level deeper, under "record", unlike in a group.
  report["cleanup_candidates"] =
      Json::array({Json{{"record", Json{{"path", cleanup_candidate}, {"size_bytes", 3}}}}});
  return json_text(report);
}
}  // namespace quillmere::fuzz
