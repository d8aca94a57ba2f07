/*
 * Builds a volume in steps and undoes them in the destructor. The mount function stores each
 * resource in the object as soon as it exists, so an early return destroys a partly built object
 * and the destructor releases just what its fields name. Failures of outside programs travel as
 * one line of text, where an empty string means success, and reach the caller through `why`.
 */
#include "support/loop_volume.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "desktop/child_process.h"

namespace quillmere {
namespace {
namespace fs = std::filesystem;

// 64u << 20 is 67,108,864 bytes (64 MiB); 300u << 20 is 314,572,800, which still fits an unsigned
// 32-bit value before it is widened.
constexpr std::uintmax_t EXFAT_BYTES = 64u << 20;
constexpr std::uintmax_t XFS_BYTES = 300u << 20;  // the least mkfs.xfs accepts

// Without a line end, find gives npos and substr takes the whole text.
std::string first_line(const std::string& text) {
  const std::string line = text.substr(0, text.find('\n'));
  return line.empty() ? std::string("no message") : line;
}

// Runs a program; empty when it succeeded, else one line saying what failed.
std::string run(const std::string& program, const std::vector<std::string>& arguments) {
  try {
    const ChildResult result = run_program(program, arguments, std::chrono::seconds(60));
    if (result.exit_status == 0) return {};
    // Standard error goes first, so its first line is the one shown; standard output supplies the
    // message only when standard error is empty.
    return program + " failed: " + first_line(result.error_output + result.output);
  } catch (const ProgramNotFoundError&) {
    return program + " is not installed";
  } catch (const std::exception& e) {
    return program + " could not run: " + e.what();
  }
}

// mkdtemp and mkstemp overwrite the X's in place, so they work on a copy of the pattern. An empty
// result means failure.
std::string make_temporary(const std::string& pattern, bool folder) {
  std::string text = pattern;
  if (folder) return ::mkdtemp(text.data()) ? text : std::string();
  const int fd = ::mkstemp(text.data());
  if (fd < 0) return {};
  ::close(fd);
  return text;
}

// Why volumes cannot be mounted here at all; empty when they can be tried.
std::string unavailable(VolumeKind kind) {
  if (::geteuid() != 0) return "mounting a test volume needs root";
  if (!fs::exists("/dev/loop-control")) return "no loop devices (/dev/loop-control)";
  if (kind == VolumeKind::exfat && !fs::exists("/dev/fuse")) return "no FUSE (/dev/fuse)";
  return {};
}
}  // namespace

std::unique_ptr<LoopVolume> LoopVolume::mount(VolumeKind kind, std::string& why) {
  why = unavailable(kind);
  if (!why.empty()) return nullptr;
  std::unique_ptr<LoopVolume> volume(new LoopVolume());
  const bool exfat = kind == VolumeKind::exfat;
  const std::string image_folder = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  volume->image_ = make_temporary(image_folder + "/quillmere-volume-XXXXXX", false);
  volume->mount_point_ = make_temporary(exfat ? "/tmp/quillmere-exfat-XXXXXX"
                                              : "/tmp/quillmere-xfs-XXXXXX", true);
  // Tested after both attempts: if just one succeeded, the destructor still removes it.
  if (volume->image_.empty() || volume->mount_point_.empty()) {
    why = "cannot make a temporary image or mount point";
    return nullptr;
  }
  std::error_code error;
  fs::resize_file(volume->image_, exfat ? EXFAT_BYTES : XFS_BYTES, error);
  if (error) {
    why = "cannot size the image: " + error.message();
    return nullptr;
  }
  if (exfat) {
    why = run("mkfs.exfat", {volume->image_});
    if (!why.empty()) return nullptr;
    try {
      // Attaches the first free loop device and prints its name, which is needed for the mount and
      // later to detach it.
      const ChildResult attached = run_program("losetup", {"-f", "--show", volume->image_});
      if (attached.exit_status != 0) {
        why = "losetup failed: " + first_line(attached.error_output);
        return nullptr;
      }
      volume->loop_device_ = first_line(attached.output);
    } catch (const std::exception&) {
      why = "losetup is not installed";
      return nullptr;
    }
    why = run("mount.exfat-fuse", {volume->loop_device_, volume->mount_point_});
  } else {
    why = run("mkfs.xfs", {"-q", volume->image_});
    if (!why.empty()) return nullptr;
    why = run("mount", {"-o", "loop", volume->image_, volume->mount_point_});
  }
  if (!why.empty()) return nullptr;
  // Set only after a successful mount, so that the destructor does not unmount a plain folder.
  volume->mounted_ = true;
  return volume;
}

LoopVolume::~LoopVolume() {
  // A lazy unmount as the last resort, so that a file left open cannot keep the volume.
  if (mounted_ && !run("umount", {mount_point_}).empty()) {
    const std::string failed = run("umount", {"-l", mount_point_});
    if (!failed.empty()) ADD_FAILURE() << "the test volume stays mounted: " << failed;
  }
  // The order matters: unmount, detach the device, then delete the image behind it.
  if (!loop_device_.empty()) run("losetup", {"-d", loop_device_});
  std::error_code ignored;
  if (!mount_point_.empty()) fs::remove(mount_point_, ignored);
  if (!image_.empty()) fs::remove(image_, ignored);
}
}  // namespace quillmere
