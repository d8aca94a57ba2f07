#include "support/file_contents.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace quillmere {
std::map<std::string, std::string> files_under(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    std::ifstream in(item.path(), std::ios::binary);
    files[item.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}
}  // namespace quillmere
