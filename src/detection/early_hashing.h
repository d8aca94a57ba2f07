// Hashing while the walk is still going: as soon as a second file of some size has been
// recorded, every file of that size can be hashed on the second core. The digests are only
// offered to the hashing pass afterwards, which still decides, counts and reports every file
// in its own order, so the walk's and the pass's events and results stay as they were.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "detection/hashing.h"
#include "foundation/records.h"

namespace quillmere {
class EarlyHasher {
 public:
  EarlyHasher() = default;
  ~EarlyHasher();
  EarlyHasher(const EarlyHasher&) = delete;
  EarlyHasher& operator=(const EarlyHasher&) = delete;

  // Files are looked up in `cache` (by the status their records hold) before they are read;
  // set before the first add. The cache is used on the hasher's thread until finish().
  void use_cache(DigestCache* cache) { cache_ = cache; }

  // Called after each record the walk appends, with all records so far (the new one last).
  void add(const std::vector<FileRecord>& records);

  // Stops hashing (a file being read is abandoned) and returns the digests taken, sorted by
  // position. Files that failed are left out: the pass hashes those itself.
  EarlyDigests finish();
  // The same once every file scheduled so far has been read (tests).
  EarlyDigests finish_when_idle();

 private:
  // Files to read, handed over in batches: their positions, and their paths one after another,
  // each ended by a null. The two threads swap whole batches, so that handing over a file
  // allocates nothing (memory one thread allocates and the other frees would scatter the
  // walk's records). The digests come back the same way, batch by batch, and gather on the
  // walk's thread: grown on the reader's, they would hold pages no later work could reuse.
  struct Batch {
    std::vector<std::size_t> positions;
    std::string paths;
    std::vector<std::optional<FileIdentity>> identities;  // with a cache only
    void clear() {
      positions.clear();
      paths.clear();
      identities.clear();
    }
  };
  static constexpr std::size_t MAX_BACKLOG = 4096;
  static constexpr std::size_t WAKE_BATCH = 1024;
  static constexpr std::chrono::milliseconds WAKE_AFTER{2};
  void schedule(std::size_t position, const FileRecord& record);
  // The digest of the file at `position` from the cache, when it holds one for `identity`.
  bool take_cached(std::size_t position, const std::optional<FileIdentity>& identity,
                   EarlyDigests& done);
  // The reader's side of handing digests back (under mutex_); `done` is left empty.
  void hand_back(EarlyDigests& done);
  void work();

  // Per size, the position of its only record so far, or SCHEDULED once a second one came:
  // an open-addressing table, since a node per record would cost the walk more than the rest.
  static constexpr std::size_t SCHEDULED = static_cast<std::size_t>(-1);
  static constexpr std::size_t FREE = static_cast<std::size_t>(-2);
  struct SizeSlot {
    std::int64_t size = 0;
    std::size_t position = FREE;
  };
  SizeSlot& slot_of(std::int64_t size);
  std::vector<SizeSlot> sizes_;
  std::size_t sizes_used_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  Batch queue_;  // guarded by mutex_
  EarlyDigests returned_;  // guarded by mutex_: read, not yet gathered into digests_
  bool worker_waiting_ = false;  // guarded by mutex_
  std::chrono::steady_clock::time_point worker_asleep_since_;  // guarded by mutex_
  std::atomic<bool> stopping_{false};
  std::thread worker_;
  EarlyDigests digests_;  // the walk's thread's
  DigestCache* cache_ = nullptr;
};
}  // namespace quillmere
