/*
 * Checks that moving a file never replaces what stands at the destination and loses neither
 * content nor metadata, both by rename and by copy. move_error turns the outcome into an error
 * number, and CrossVolumeRenames forces the copy path on a single volume through a process-wide
 * setting. give_marks and expect_marks bracket a move to show that permissions and times came
 * along. The last test uses a small tmpfs for real moves between volumes, and is skipped where
 * none can be mounted.
 */
#include "review/file_moves.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "foundation/errors.h"
#include "foundation/paths.h"
#include "platform/file_status.h"
#include "platform/system_calls.h"
#include "support/as_nobody.h"
#include "support/temp_tree.h"
#include "support/tmpfs_mount.h"

namespace quillmere {
namespace {
// Sends every rename down the copy path, as a move to another volume would.
struct CrossVolumeRenames {
  // With EXDEV injected, move_file_no_replace skips the rename altogether and goes straight to the
  // copy.
  CrossVolumeRenames() { set_rename_failure_for_testing(EXDEV); }
  // The setting outlives a test, so it is reset here even when a failed ASSERT returns early;
  // otherwise later tests would copy instead of renaming.
  ~CrossVolumeRenames() { set_rename_failure_for_testing(0); }
};

// Uses lstat, so a link reports its own inode and a dangling one can be examined. EXPECT is needed
// because ASSERT works only in functions returning void.
struct stat status_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// 0640 and a modification time with nanoseconds, so that copying them is visible.
void give_marks(const std::string& path) {
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // The access time comes first and the modification time second. They differ, so swapping them
  // would be noticed.
  const struct timespec times[2] = {{1700000000, 123456789}, {1710000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The mask drops the file type and keeps the permission bits. Call this before reading the file,
// since a read may change the access time.
void expect_marks(const std::string& path) {
  const struct stat info = status_of(path);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(modified_time(info).tv_sec, 1710000000);
  EXPECT_EQ(modified_time(info).tv_nsec, 987654321);
  EXPECT_EQ(accessed_time(info).tv_sec, 1700000000);
}

// The error number a move fails with, 0 when it succeeds.
int move_error(const std::string& from, const std::string& to, std::string* message = nullptr) {
  try {
    move_file_no_replace(from, to);
    return 0;
  } catch (const FileSystemError& error) {
    if (message) *message = error.what();
    return error.error_number;
  }
}
}  // namespace

class FileMovesTest : public TempTreeTest {};

TEST_F(FileMovesTest, NothingAtTheDestinationIsEverReplaced) {
  enum Occupant { file, folder, dangling_link };
  const char* names[] = {"a file", "a folder", "a dangling link"};
  for (bool across_volumes : {false, true}) {
    for (Occupant occupant : {file, folder, dangling_link}) {
      SCOPED_TRACE(std::string(names[occupant]) + (across_volumes ? ", copying" : ", renaming"));
      const std::string from = write("from/photo.jpg", "duplicate");
      const std::string to = path("to/photo.jpg");
      if (occupant == file) write(to, "there first");
      if (occupant == folder) make_dir(to);
      if (occupant == dangling_link) symlink(to, "gone");
      // Taken before the move so that the inode shows afterwards whether the occupant is still the
      // same file, folder or link.
      const struct stat before = status_of(to);
      // The guard exists only in the copying rounds and ends with the iteration, so the renaming
      // rounds are not affected.
      std::optional<CrossVolumeRenames> copying;
      if (across_volumes) copying.emplace();
      std::string message;
      // Both paths must report the same error: the rename refuses a taken name, and the copy opens
      // its destination with O_EXCL, which fails even on a dangling link.
      EXPECT_EQ(move_error(from, to, &message), EEXIST);
      EXPECT_EQ(read(from), "duplicate");
      EXPECT_EQ(status_of(to).st_ino, before.st_ino);
      EXPECT_NE(message.find("File exists"), std::string::npos) << message;
      // Clears the occupant, whatever its kind, so the next round can put another at the same
      // path.
      std::filesystem::remove_all(path("to"));
    }
  }
}

TEST_F(FileMovesTest, RenameMovesTheFileItself) {
  const std::string from = write("from/photo.jpg", "duplicate");
  give_marks(from);
  const ino_t inode = status_of(from).st_ino;
  make_dir("to");
  ASSERT_EQ(move_error(from, path("to/photo.jpg")), 0);
  EXPECT_FALSE(anything_stands_at(from));
  // An unchanged inode shows that the file itself was renamed; a copy would have a new one.
  EXPECT_EQ(status_of(path("to/photo.jpg")).st_ino, inode);
  expect_marks(path("to/photo.jpg"));
}

TEST_F(FileMovesTest, CopyAcrossVolumesKeepsContentTimesAndPermissionBits) {
  std::string content(3 * 1024 * 1024 + 17, '\0');  // more than one copy chunk
  // The values repeat every 251 bytes, which does not divide a power-of-two chunk size, so a chunk
  // that was dropped or written in the wrong place changes the content.
  for (std::size_t k = 0; k < content.size(); ++k) content[k] = static_cast<char>(k * 31 % 251);
  const std::string from = write("from/video.mov", content);
  give_marks(from);
  make_dir("to");
  CrossVolumeRenames copying;
  // Static storage lets the lambda below count without a capture.
  static int full_flushes = 0;
  SystemCalls counted = native_system_calls();
  counted.full_flush = [](int fd) { return ++full_flushes, ::fsync(fd); };
  SubstitutedSystemCalls substituted(counted);
  ASSERT_EQ(move_error(from, path("to/video.mov")), 0);
  EXPECT_EQ(full_flushes, 2);  // the copy and its folder, before the source goes
  EXPECT_FALSE(anything_stands_at(from));
  expect_marks(path("to/video.mov"));  // before reading it changes the access time
  EXPECT_EQ(read("to/video.mov"), content);
}

TEST_F(FileMovesTest, CopyAcrossVolumesMovesOnlyRegularFiles) {
  write("from/target.txt", "kept");
  const std::string link = symlink("from/link.txt", "target.txt");
  make_dir("to");
  CrossVolumeRenames copying;
  // The source is opened with O_NOFOLLOW, so a link fails with ELOOP, which is reported as EXDEV.
  // This happens before the destination is created, so nothing is left there.
  EXPECT_EQ(move_error(link, path("to/link.txt")), EXDEV);
  EXPECT_TRUE(anything_stands_at(link));
  EXPECT_FALSE(anything_stands_at(path("to/link.txt")));
}

TEST_F(FileMovesTest, ACopyWhoseSourceCannotBeDeletedIsRemovedAgain) {
  // The source's folder belongs to root, so the unprivileged child can read but not delete it.
  const std::string from = write("from/photo.jpg", "duplicate");
  ASSERT_EQ(::chmod(path("from").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(from.c_str(), 0644), 0);
  const std::string to_folder = make_dir("to");
  // The child must be able to create the copy here and remove it again; deleting the source is the
  // one step it is denied.
  ASSERT_EQ(::chmod(to_folder.c_str(), 0777), 0);
  const std::string to = path("to/photo.jpg");
  CrossVolumeRenames copying;
  const std::string seen = run_unprivileged([&] {
    std::string message;
    const int error = move_error(from, to, &message);
    return std::to_string(error) + " " + message;
  });
  // The failure comes from the unlink after a complete copy. The message ends at the path, without
  // the note that is added when the copy could not be removed.
  EXPECT_EQ(seen, std::to_string(EACCES) + " [Errno 13] Permission denied: '" + from + "'");
  EXPECT_EQ(read(from), "duplicate");
  EXPECT_FALSE(anything_stands_at(to));
}

TEST_F(FileMovesTest, RealMovesBetweenVolumes) {
  const std::string volume = make_dir("volume");
  const std::string outside = write("disk/photo.jpg", "from the disk");
  give_marks(outside);
  // 256 KiB cannot fit into the 128 KiB tmpfs, so the copy runs out of space.
  const std::string big = write("disk/big.bin", std::string(256 * 1024, 'x'));
  auto seen = run_with_tmpfs(volume, 128 * 1024, [&] {
    std::string report;
    // Disk to tmpfs and back: a rename would fail with EXDEV both ways.
    report += "in=" + std::to_string(move_error(outside, volume + "/photo.jpg"));
    report += " source_left=" + std::to_string(anything_stands_at(outside));
    report += " back=" + std::to_string(move_error(volume + "/photo.jpg", path("disk/back.jpg")));
    // A copy that fills the tmpfs: the partial copy goes, the source stays.
    std::string message;
    report += " full=" + std::to_string(move_error(big, volume + "/big.bin", &message));
    report += " partial_left=" + std::to_string(anything_stands_at(volume + "/big.bin"));
    report += " message=" + message;
    return report;
  });
  // An empty result means the mount was not possible, which says nothing about the moves, so the
  // test is skipped rather than failed.
  if (!seen) GTEST_SKIP() << "no private mount namespace with tmpfs here";
  // The message names the destination because writing failed there; a failed read would name the
  // source.
  EXPECT_EQ(*seen, "in=0 source_left=0 back=0 full=" + std::to_string(ENOSPC) +
                       " partial_left=0 message=[Errno 28] No space left on device: '" + volume +
                       "/big.bin'");
  // The marks have been through two copies by now, out and back, and are checked before the read
  // below can alter the access time.
  expect_marks(path("disk/back.jpg"));
  EXPECT_EQ(read("disk/back.jpg"), "from the disk");
  EXPECT_EQ(read(big), std::string(256 * 1024, 'x'));
}
}  // namespace quillmere
