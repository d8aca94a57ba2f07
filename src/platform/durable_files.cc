#include "platform/durable_files.h"

#include <unistd.h>

#include <cerrno>

#include "platform/system_calls.h"

namespace quillmere {
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int flush_to_disk(int fd) {
  const SystemCalls& calls = system_calls();
  // Some file systems (network shares, FAT) refuse the full flush; fsync is then the most the
  // system offers.
  if (calls.full_flush != nullptr && calls.full_flush(fd) == 0) return 0;
  return calls.flush(fd) == 0 ? 0 : errno;
}
}  // namespace quillmere
