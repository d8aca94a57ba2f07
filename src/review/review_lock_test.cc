/*
 * Shows that threads locking one folder under several spellings exclude each other, while a second
 * folder stays free.
 */
#include "review/review_lock.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <gtest/gtest.h>

#include "support/temp_tree.h"

namespace quillmere {
class ReviewFolderLockConcurrencyTest : public TempTreeTest {};

TEST_F(ReviewFolderLockConcurrencyTest, OneFolderUnderAnyNameIsOneLockAndOtherFoldersAreFree) {
  make_dir("a");
  make_dir("b");
  symlink("link_to_a", "a");
  std::atomic<bool> inside{false};
  std::atomic<int> overlaps{0};
  std::atomic<bool> other_folder_taken{false};
  {
    ReviewFolderLock held(path("a"));
    ReviewFolderLock again(path("a") + "/");  // the holder may take it again
    // This runs while `a` is held: if both folders shared one lock, `join` would never return.
    std::thread other([&] {
      ReviewFolderLock free(path("b"));
      other_folder_taken = true;
    });
    other.join();
  }
  EXPECT_TRUE(other_folder_taken);
  std::vector<std::thread> threads;
  for (const std::string& name : {path("a"), path("link_to_a"), path("b/../a"), path("a")}) {
    threads.emplace_back([&, name] {
      for (int i = 0; i < 50; ++i) {
        ReviewFolderLock lock(name);
        // `exchange` returns the earlier value, so true means another thread is still between here
        // and the reset.
        if (inside.exchange(true)) ++overlaps;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        inside = false;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(overlaps, 0);
}
}  // namespace quillmere
