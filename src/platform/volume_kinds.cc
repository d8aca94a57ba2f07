#include "platform/volume_kinds.h"

#include <string_view>

#include "platform/system_api.h"

#if QUILLMERE_LINUX
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace quillmere {
#if QUILLMERE_DARWIN
bool keeps_change_time(const std::string& path) {
  struct statfs volume {};
  if (::statfs(path.c_str(), &volume) != 0) return false;
  const std::string_view type = volume.f_fstypename;
  return type == "apfs" || type == "hfs" || type == "zfs";
}
#else
bool keeps_change_time(const std::string& path) {
  struct statfs volume {};
  if (::statfs(path.c_str(), &volume) != 0) return false;
  // Not all of these are in every system's <linux/magic.h>.
  constexpr unsigned long ZFS_MAGIC = 0x2fc12fc1;
  constexpr unsigned long BCACHEFS_MAGIC = 0xca451a4e;
  // FUSE (exfat-fuse, ntfs-3g, network mounts) says nothing of the file system beneath and is
  // never trusted, nor is any kind not named here.
  switch (static_cast<unsigned long>(volume.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case ZFS_MAGIC:
    case BCACHEFS_MAGIC:
    case F2FS_SUPER_MAGIC: return true;
    default: return false;
  }
}
#endif
}  // namespace quillmere
