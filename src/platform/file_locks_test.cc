#include "platform/file_locks.h"

#include <gtest/gtest.h>

#include "support/forked_run.h"
#include "support/loop_volume.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
const ForkedPreparation NO_PREPARATION = [] { return std::optional<ForkedExit>(); };

// Another process takes the lock of `lock_file` and holds it while this one tries it: busy then,
// and free again once that process has ended without letting go itself.
void expect_held_across_processes(const std::string& lock_file) {
  const std::optional<ForkedResult> tried = run_forked(NO_PREPARATION, [&]() -> std::string {
    FileLock held(lock_file, true);
    if (!held.held()) return "child could not lock";
    return run_forked(NO_PREPARATION, [&] {
             FileLock other(lock_file, false);
             return other.state() == FileLock::State::busy ? "busy" : "not busy";
           })
        .value_or(ForkedResult{"no fork", 0})
        .text;
  });
  ASSERT_TRUE(tried);
  EXPECT_EQ(tried->text, "busy");
  FileLock after(lock_file, false);
  EXPECT_TRUE(after.held());
  FileLock second_open(lock_file, false);  // one process, two opens: still one holder
  EXPECT_EQ(second_open.state(), FileLock::State::busy);
}
}  // namespace

class FileLockTest : public TempTreeTest {};

TEST_F(FileLockTest, OneHolderAcrossProcessesUntilItsProcessEnds) {
  expect_held_across_processes(path("a.lock"));
  FileLock missing_folder(path("gone/a.lock"), true);
  EXPECT_EQ(missing_folder.state(), FileLock::State::failed);
  EXPECT_EQ(missing_folder.error_number(), ENOENT);
}

TEST_F(FileLockTest, HoldsOnExfatThroughFuse) {
  QUILLMERE_MOUNT_OR_SKIP(volume, VolumeKind::exfat);
  expect_held_across_processes(volume->root() + "/a.lock");
}

TEST_F(FileLockTest, ReplacesTheContentWhileHeld) {
  FileLock lock(path("instance.lock"), false);
  ASSERT_TRUE(lock.held());
  ASSERT_EQ(lock.replace_content("a longer first text\n"), 0);
  ASSERT_EQ(lock.replace_content("short\n"), 0);
  EXPECT_EQ(read("instance.lock"), "short\n");
}
}  // namespace quillmere
