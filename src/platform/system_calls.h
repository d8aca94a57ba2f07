// The few system calls whose outcome tests need to choose: each durable or exclusive file
// operation of the platform unit goes through this table, so a test can prove which call was
// asked for, or make a call fail or be missing, with real files everywhere else.
#pragma once

struct stat;

namespace quillmere {
struct SystemCalls {
  // Renames only when nothing stands at `to`. 0, or -1 with errno: EEXIST when `to` is taken;
  // EINVAL, ENOSYS or ENOTSUP when the system or the file system has no such rename.
  int (*rename_no_replace)(const char* from, const char* to);
  // A second name for a file (link(2)); EPERM, ENOTSUP or ENOSYS where hard links do not exist.
  int (*link)(const char* from, const char* to);
  // Asks the drive itself to write its cache to the medium; null where no such call exists.
  // 0, or -1 with errno.
  int (*full_flush)(int fd);
  // Hands the file's data to the drive (fsync(2)). 0, or -1 with errno.
  int (*flush)(int fd);
  // Whether the status says the file's content lives only elsewhere.
  bool (*is_dataless)(const struct stat& status);
};

// The calls in use: the system's own unless a test substituted some.
const SystemCalls& system_calls();

// The system's own calls.
const SystemCalls& native_system_calls();

// Test seam: puts `calls` in use for the object's lifetime, then the previous ones again. Not
// for use outside tests; substitute before starting threads that make these calls.
class SubstitutedSystemCalls {
 public:
  explicit SubstitutedSystemCalls(const SystemCalls& calls);
  ~SubstitutedSystemCalls();
  SubstitutedSystemCalls(const SubstitutedSystemCalls&) = delete;
  SubstitutedSystemCalls& operator=(const SubstitutedSystemCalls&) = delete;

 private:
  const SystemCalls calls_;
  const SystemCalls* previous_;
};
}  // namespace quillmere
