#include "platform/program_files.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "platform/system_api.h"

namespace quillmere {
namespace {
std::string unresolved_executable_path() {
#if QUILLMERE_DARWIN
  std::uint32_t size = 0;
  ::_NSGetExecutablePath(nullptr, &size);  // fails, telling the size it needs
  std::string path(size, '\0');
  if (::_NSGetExecutablePath(path.data(), &size) != 0) return {};
  return path.c_str();
#else
  return "/proc/self/exe";
#endif
}

#if !QUILLMERE_DARWIN
// The program's folder under the base directory that `variable` names when it holds an absolute
// path (a relative value is to be ignored, as the base directory rules say), else under
// `default_base`.
std::string base_directory_folder(const char* variable, const std::string& default_base) {
  const char* base = std::getenv(variable);
  if (base && base[0] == '/') return std::string(base) + "/quillmere";
  return default_base + "/quillmere";
}
#endif
}  // namespace

std::string executable_path() {
  const std::string path = unresolved_executable_path();
  if (path.empty()) return {};
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string program = resolved;
  std::free(resolved);
  return program;
}

std::string cache_folder(const std::string& home) {
#if QUILLMERE_DARWIN
  return home + "/Library/Caches/Quillmere";
#else
  return base_directory_folder("XDG_CACHE_HOME", home + "/.cache");
#endif
}

std::string data_folder(const std::string& home) {
#if QUILLMERE_DARWIN
  return home + "/Library/Application Support/Quillmere";
#else
  return base_directory_folder("XDG_DATA_HOME", home + "/.local/share");
#endif
}
}  // namespace quillmere
