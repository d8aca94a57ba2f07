// Writing data whole and making it survive a power loss: on macOS the drive is asked to empty
// its own cache (fsync alone leaves the data there), elsewhere fsync does that already.
#pragma once
#include <string_view>

namespace quillmere {
// Writes all of `bytes` to `fd`, going on after a partial or interrupted write. Returns 0 or
// the errno of the write that failed.
int write_all(int fd, std::string_view bytes);

// Flushes the open file or folder `fd` to the medium: the full flush where the system has one,
// falling back to fsync where the file system refuses it. Returns 0 or fsync's errno.
int flush_to_disk(int fd);
}  // namespace quillmere
