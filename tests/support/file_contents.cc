/*
 * Reads and writes whole files in binary mode, so that tests compare exact bytes.
 */
#include "support/file_contents.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace quillmere {
std::map<std::string, std::string> files_under(const std::string& folder) {
  std::map<std::string, std::string> files;
  // The directory iterator would throw for an absent folder.
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    // Folders are left out, so an empty one leaves no trace in the result.
    if (!item.is_regular_file()) continue;
    std::ifstream in(item.path(), std::ios::binary);
    files[item.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) {
  // Truncating first keeps no tail of a longer old content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}
}  // namespace quillmere
