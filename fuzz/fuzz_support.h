// What the fuzz targets share: checks that abort with a description, so that libFuzzer keeps
// the input as a crash, and the small folders some targets read from.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Aborts with the failed condition when a property does not hold.
#define FUZZ_CHECK(condition, detail)                                                   \
  do {                                                                                  \
    if (!(condition)) ::quillmere::fuzz::fail(#condition, __FILE__, __LINE__, (detail)); \
  } while (false)

namespace quillmere::fuzz {
[[noreturn]] void fail(const char* condition, const char* file, int line, std::string_view detail);

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}
// A new folder under $TMPDIR (or /tmp), created at the first call and kept for the process;
// scripts/fuzz gives each run a TMPDIR of its own and removes it afterwards.
const std::string& work_folder();
void write_file(const std::string& path, std::string_view bytes);  // creates missing folders
std::string read_file(const std::string& path);                    // "" when it cannot be read
bool file_exists(const std::string& path);
void remove_tree(const std::string& path);
// The target of every link and ".." applied, as the system opens the path; "" when it names
// nothing.
std::string real_path(const std::string& path);
// A minimal report for a review folder: one group whose Actual is `actual` and whose
// duplicate is `duplicate`, and one cleanup candidate.
std::string report_text(const std::string& actual, const std::string& duplicate,
                        const std::string& cleanup_candidate);
}  // namespace quillmere::fuzz
