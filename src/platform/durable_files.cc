#include "platform/durable_files.h"

#include <cerrno>

#include "platform/system_calls.h"

namespace quillmere {
int flush_to_disk(int fd) {
  const SystemCalls& calls = system_calls();
  // Some file systems (network shares, FAT) refuse the full flush; fsync is then the most the
  // system offers.
  if (calls.full_flush != nullptr && calls.full_flush(fd) == 0) return 0;
  return calls.flush(fd) == 0 ? 0 : errno;
}
}  // namespace quillmere
