// Serializes the actions on one review folder. Every action that reads, changes and writes back
// the files of a review folder (approval state, restore map, vault) holds its folder's lock from
// its first read to its last write, so that concurrent requests never lose each other's changes.
// Previews and reveals only read and take no lock.
//
// The lock holds across processes: the first hold in this process also takes the advisory lock
// of the folder's lock file (review_lock_path), so a second server, or any other process that
// honours that lock, waits as this process's other threads do. A folder whose volume keeps no
// such locks, or whose lock file cannot be made, is guarded within this process only, and the
// program says so once on its standard error.
#pragma once
#include <memory>
#include <mutex>
#include <string>

namespace quillmere {
class ReviewFolderLock {
 public:
  // Blocks until no other thread or process holds the lock of the same folder. Folders are told
  // apart by their resolved path, so two spellings of one folder share one lock. The lock is
  // recursive: a thread that holds it (a route running a move and then the summary) may take it
  // again. Throws Error when the path cannot be resolved (a loop of links).
  explicit ReviewFolderLock(const std::string& review_folder);
  ~ReviewFolderLock();
  ReviewFolderLock(const ReviewFolderLock&) = delete;
  ReviewFolderLock& operator=(const ReviewFolderLock&) = delete;

  struct Holds;  // one folder's holds in this process

 private:
  std::shared_ptr<Holds> holds_;  // shared with the process-wide registry
  std::unique_lock<std::recursive_mutex> lock_;
};
}  // namespace quillmere
