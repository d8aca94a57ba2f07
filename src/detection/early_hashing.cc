#include "detection/early_hashing.h"

#include <algorithm>

namespace quillmere {
namespace {
// Thrown from the read of a file when the hasher is told to stop; never leaves the worker.
struct Abandoned {};
}  // namespace

EarlyHasher::~EarlyHasher() { finish(); }

EarlyHasher::SizeSlot& EarlyHasher::slot_of(std::int64_t size) {
  if (2 * (sizes_used_ + 1) > sizes_.size()) {  // at most half full
    std::vector<SizeSlot> old(std::max<std::size_t>(1024, 2 * sizes_.size()));
    old.swap(sizes_);
    sizes_used_ = 0;
    for (const SizeSlot& slot : old) {
      if (slot.position != FREE) slot_of(slot.size) = slot;
    }
  }
  const std::size_t mask = sizes_.size() - 1;
  std::size_t index = static_cast<std::size_t>(size) * 0x9e3779b97f4a7c15ULL >> 20 & mask;
  while (sizes_[index].position != FREE && sizes_[index].size != size) index = (index + 1) & mask;
  if (sizes_[index].position == FREE) {
    sizes_[index].size = size;
    ++sizes_used_;
  }
  return sizes_[index];
}

void EarlyHasher::add(const std::vector<FileRecord>& records) {
  const std::size_t position = records.size() - 1;
  SizeSlot& slot = slot_of(records[position].size_bytes);
  if (slot.position == FREE) {
    slot.position = position;
    return;
  }
  if (slot.position != SCHEDULED) {
    schedule(slot.position, records[slot.position].path);
    slot.position = SCHEDULED;
  }
  schedule(position, records[position].path);
}

void EarlyHasher::schedule(std::size_t position, std::string path) {
  if (stopping_) return;
  if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({position, std::move(path)});
    wake = worker_waiting_;
  }
  if (wake) wake_.notify_one();
}

void EarlyHasher::work() {
  const HashObserver stop_when_told = [this](HashStep) {
    if (stopping_.load(std::memory_order_relaxed)) throw Abandoned();
  };
  std::vector<Job> jobs;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      worker_waiting_ = true;
      if (queue_.empty()) idle_.notify_all();
      wake_.wait(lock, [this] { return !queue_.empty() || stopping_; });
      worker_waiting_ = false;
      if (stopping_) return;
      jobs.clear();
      std::swap(jobs, queue_);  // taken in batches, so the walk rarely waits for the lock
    }
    for (Job& job : jobs) {
      HashResult result;
      try {
        result = sha256_file(job.path, HASH_CHUNK_SIZE, stop_when_told);
      } catch (const Abandoned&) {
        return;
      } catch (...) {
        continue;  // the pass hashes this file itself and meets the failure there
      }
      if (!result.success || !result.sha256) continue;
      digests_.push_back({job.position, std::move(*result.sha256), *result.size_after,
                          *result.modified_after_ns});
    }
  }
}

EarlyDigests EarlyHasher::finish_when_idle() {
  if (worker_.joinable()) {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && worker_waiting_; });
  }
  return finish();
}

EarlyDigests EarlyHasher::finish() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (worker_.joinable()) worker_.join();
  sizes_ = {};
  queue_ = {};
  std::sort(digests_.begin(), digests_.end(),
            [](const EarlyDigest& a, const EarlyDigest& b) { return a.position < b.position; });
  return std::move(digests_);
}
}  // namespace quillmere
