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
  // A relative value is to be ignored, as the base directory rules say.
  const char* base = std::getenv("XDG_CACHE_HOME");
  if (base && base[0] == '/') return std::string(base) + "/quillmere";
  return home + "/.cache/quillmere";
#endif
}

std::string data_folder(const std::string& home) {
#if QUILLMERE_DARWIN
  return home + "/Library/Application Support/Quillmere";
#else
  const char* base = std::getenv("XDG_DATA_HOME");
  if (base && base[0] == '/') return std::string(base) + "/quillmere";
  return home + "/.local/share/quillmere";
#endif
}
}  // namespace quillmere
