/*
 * Wraps the Linux mount calls for tests; elsewhere the mounting functions report false and unmount
 * does nothing.
 */
#include "platform/test_mounts.h"

#include "platform/system_api.h"

#if QUILLMERE_LINUX
#include <sched.h>
#include <sys/mount.h>
#endif

namespace quillmere {
#if QUILLMERE_LINUX
bool mount_private_tmpfs(const std::string& mount_point, std::size_t size_bytes) {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  // A new namespace inherits each mount's propagation type, so under a shared root the tmpfs would
  // also appear outside; this must come before it is mounted.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  // A plain number counts bytes: 1048576 gives "size=1048576", a limit of 1 MiB.
  const std::string options = "size=" + std::to_string(size_bytes);
  return ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

bool bind_mount(const std::string& from, const std::string& to) {
  return ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

void unmount(const std::string& mount_point) { ::umount(mount_point.c_str()); }
#else
// macOS mounts need a disk image and its tools; tests that need a mount skip there.
bool mount_private_tmpfs(const std::string&, std::size_t) { return false; }
bool bind_mount(const std::string&, const std::string&) { return false; }
void unmount(const std::string&) {}
#endif
}  // namespace quillmere
