// A small real volume of another kind for one test: an image file formatted as exFAT (letter
// case folded, no hard links, mounted through FUSE as external drives are read) or XFS (a second
// volume with extended attributes), mounted on a loop device in a fresh folder under /tmp.
// Everything made is unmounted and deleted when the volume goes, also when the test failed.
#pragma once
#include <memory>
#include <string>

namespace quillmere {
enum class VolumeKind { exfat, xfs };

class LoopVolume {
 public:
  // Makes, formats and mounts the volume. nullptr when this machine cannot (not root, no loop
  // devices or FUSE, a program missing, the mount refused), with one line saying why in `why`.
  static std::unique_ptr<LoopVolume> mount(VolumeKind kind, std::string& why);
  ~LoopVolume();
  LoopVolume(const LoopVolume&) = delete;
  LoopVolume& operator=(const LoopVolume&) = delete;

  // The mounted volume's root folder (resolved).
  const std::string& root() const { return mount_point_; }

 private:
  LoopVolume() = default;
  std::string image_;
  std::string mount_point_;
  std::string loop_device_;  // attached by us (exFAT); XFS lets mount attach and detach its own
  bool mounted_ = false;
};
}  // namespace quillmere

// Skips the test, with the reason, unless a volume of `kind` can be mounted here; else declares
// `volume` holding it.
#define QUILLMERE_MOUNT_OR_SKIP(volume, kind)                            \
  std::string volume##_why;                                              \
  auto volume = ::quillmere::LoopVolume::mount(kind, volume##_why);      \
  if (!volume) GTEST_SKIP() << volume##_why
