/*
 * Opens a file for reading, on Linux first with O_NOATIME and, only if that gives EPERM, again
 * without it.
 */
#include "platform/file_reading.h"

#include <cerrno>

#include "platform/system_api.h"

namespace quillmere {
int open_untouched(const char* path) {
  constexpr int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
#if QUILLMERE_LINUX
  const int fd = ::open(path, flags | O_NOATIME);
  if (fd >= 0 || errno != EPERM) return fd;
#endif
  return ::open(path, flags);
}
}  // namespace quillmere
