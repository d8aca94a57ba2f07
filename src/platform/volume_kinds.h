// What a volume's file system promises about file status, told from the file system's kind.
#pragma once
#include <string>

namespace quillmere {
// True when the file system holding `path` keeps a status-change time of its own, which any
// write to the file moves and no program can set back (APFS, HFS+, ext2/3/4, XFS, Btrfs, ZFS,
// F2FS, bcachefs, tmpfs). False for exFAT, FAT and NTFS (in the kernel or through FUSE),
// network shares, any other kind, and a path whose volume cannot be examined: there a file
// rewritten with its modification time put back keeps its whole status.
bool keeps_change_time(const std::string& path);
}  // namespace quillmere
