// For tests: other volumes made on the spot. Each call reports whether the system allowed it, so
// a test that needs one can skip where mounting is impossible.
#pragma once
#include <cstddef>
#include <string>

namespace quillmere {
// In a child process made for it: gives the process a private copy of the mount table (nothing
// reaches the machine's) and mounts a tmpfs of `size_bytes` on the existing folder
// `mount_point`. False where the system offers neither.
bool mount_private_tmpfs(const std::string& mount_point, std::size_t size_bytes);

// Makes the folder `from` visible at the existing folder `to` as well (a bind mount). False where
// the system offers none.
bool bind_mount(const std::string& from, const std::string& to);

// Undoes a mount made here; errors are ignored.
void unmount(const std::string& mount_point);
}  // namespace quillmere
