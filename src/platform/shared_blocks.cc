#include "platform/shared_blocks.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/system_api.h"

#if QUILLMERE_LINUX
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <sys/ioctl.h>
#endif

namespace quillmere {
namespace {
#if QUILLMERE_DARWIN
// getattrlist(2) answer for ATTR_CMNEXT_PRIVATESIZE: the length, the attributes returned, then
// the private size.
struct PrivateSizeAnswer {
  std::uint32_t length;
  attribute_set_t returned;
  off_t private_size;
} __attribute__((aligned(4), packed));

// The bytes allocated to the file that no other file uses; all of them (`allocated`) on a
// volume without clones, which does not answer the attribute.
std::optional<std::int64_t> private_bytes(const std::string& path, std::int64_t allocated) {
  struct attrlist request {};
  request.bitmapcount = ATTR_BIT_MAP_COUNT;
  request.commonattr = ATTR_CMN_RETURNED_ATTRS;
  request.forkattr = ATTR_CMNEXT_PRIVATESIZE;
  PrivateSizeAnswer answer{};
  if (getattrlist(path.c_str(), &request, &answer, sizeof answer,
                  FSOPT_NOFOLLOW | FSOPT_ATTR_CMN_EXTENDED) != 0) {
    return std::nullopt;
  }
  if ((answer.returned.forkattr & ATTR_CMNEXT_PRIVATESIZE) == 0) return allocated;
  return static_cast<std::int64_t>(answer.private_size);
}
#endif

struct OpenFile {
  int fd;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};
}  // namespace

std::optional<std::int64_t> shared_bytes(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  const std::int64_t size = status.st_size;
#if QUILLMERE_DARWIN
  // Both counts are of allocated blocks, which a compressed or sparse file has fewer of than
  // its size.
  const std::int64_t allocated = static_cast<std::int64_t>(status.st_blocks) * 512;
  const std::optional<std::int64_t> own = private_bytes(path, allocated);
  if (!own) return std::nullopt;
  return std::clamp<std::int64_t>(allocated - *own, 0, size);
#else
  const OpenFile file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (file.fd < 0) return std::nullopt;
  // Extents come in batches; the last one carries FIEMAP_EXTENT_LAST.
  constexpr std::size_t BATCH = 256;
  std::vector<unsigned char> buffer(sizeof(struct fiemap) +
                                    BATCH * sizeof(struct fiemap_extent));
  auto* map = reinterpret_cast<struct fiemap*>(buffer.data());
  std::int64_t shared = 0;
  std::uint64_t start = 0;
  for (;;) {
    std::fill(buffer.begin(), buffer.end(), 0);
    map->fm_start = start;
    map->fm_length = FIEMAP_MAX_OFFSET - start;
    map->fm_extent_count = BATCH;
    if (::ioctl(file.fd, FS_IOC_FIEMAP, map) != 0) {
      // File systems that cannot map extents (tmpfs, some network ones) share no blocks either.
      if (errno == EOPNOTSUPP || errno == ENOTTY) return 0;
      return std::nullopt;
    }
    if (map->fm_mapped_extents == 0) break;
    bool last = false;
    for (std::uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
      const struct fiemap_extent& extent = map->fm_extents[i];
      if (extent.fe_flags & FIEMAP_EXTENT_SHARED) {
        shared += static_cast<std::int64_t>(extent.fe_length);
      }
      if (extent.fe_flags & FIEMAP_EXTENT_LAST) last = true;
      start = extent.fe_logical + extent.fe_length;
    }
    if (last) break;
  }
  return std::clamp<std::int64_t>(shared, 0, size);
#endif
}

bool volume_may_share_blocks(const std::string& path) {
#if QUILLMERE_DARWIN
  (void)path;
  return true;  // APFS clones; other volumes answer getattrlist without a private size
#else
  struct statfs volume {};
  if (::statfs(path.c_str(), &volume) != 0) return true;
  // The Linux file systems with reflinks.
  constexpr unsigned long BCACHEFS_MAGIC = 0xca451a4e;
  constexpr unsigned long OCFS2_MAGIC = 0x7461636f;
  switch (static_cast<unsigned long>(volume.f_type)) {
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case BCACHEFS_MAGIC:
    case OCFS2_MAGIC: return true;
    default: return false;
  }
#endif
}
}  // namespace quillmere
