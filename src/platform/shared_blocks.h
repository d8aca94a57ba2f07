// How many of a regular file's bytes it shares with other files: blocks of a copy-on-write clone
// (APFS clones on macOS, reflinks on XFS and Btrfs on Linux) stay on disk while another file
// still uses them, so removing the file gives back only the rest.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace quillmere {
// The bytes of `path` (not followed when a symbolic link) that belong to other files as well,
// between 0 and its size; 0 on a file system without shared blocks. nullopt when the file cannot
// be opened or examined.
std::optional<std::int64_t> shared_bytes(const std::string& path);

// False when the volume holding `path` cannot share blocks between files at all (ext4, tmpfs,
// HFS+ ...), so that shared_bytes would say 0 for every file on it; true when it may, or when
// that cannot be told.
bool volume_may_share_blocks(const std::string& path);
}  // namespace quillmere
