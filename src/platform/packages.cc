/*
 * Asks Core Foundation for the package property of the folder's URL; on other systems the answer
 * is a constant false.
 */
#include "platform/packages.h"

#include "platform/system_api.h"

namespace quillmere {
#if QUILLMERE_DARWIN
bool is_system_package(const std::string& path) {
  const CFURLRef url = ::CFURLCreateFromFileSystemRepresentation(
      kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()),
      static_cast<CFIndex>(path.size()), true);
  if (url == nullptr) return false;
  CFBooleanRef value = nullptr;
  bool package = false;
  // The value comes from a Copy function, so it is owned here and released after use, as is the
  // URL.
  if (::CFURLCopyResourcePropertyForKey(url, kCFURLIsPackageKey, &value, nullptr) &&
      value != nullptr) {
    package = ::CFBooleanGetValue(value);
    ::CFRelease(value);
  }
  ::CFRelease(url);
  return package;
}
#else
bool is_system_package(const std::string&) { return false; }
#endif
}  // namespace quillmere
