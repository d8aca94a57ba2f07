#include "detection/early_hashing.h"

#include <algorithm>
#include <bit>

#include "foundation/plain_text.h"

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
  // Fibonacci hashing: the top bits of the product, as many as the table needs.
  const int bits = std::countr_zero(sizes_.size());
  std::size_t index = static_cast<std::size_t>(static_cast<std::uint64_t>(size) * 0x9e3779b97f4a7c15ULL >> (64 - bits));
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
    schedule(slot.position, records[slot.position]);
    slot.position = SCHEDULED;
  }
  schedule(position, records[position]);
}

void EarlyHasher::schedule(std::size_t position, const FileRecord& record) {
  const std::string& path = record.path;
  if (stopping_) return;
  if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  bool wake = false;
  // Judged outside the lock: the first file of a volume asks the system about the volume.
  const std::optional<FileIdentity> identity =
      cache_ ? cache_->identity_to_find(record) : std::nullopt;
  {
    std::lock_guard lock(mutex_);
    if (!returned_.empty()) {
      digests_.insert(digests_.end(), returned_.begin(), returned_.end());
      returned_.clear();
    }
    // A file the reader is too far behind for is left to the pass, so the backlog stays small.
    if (queue_.positions.size() >= MAX_BACKLOG) return;
    queue_.positions.push_back(position);
    queue_.paths.append(path.c_str(), path.size() + 1);
    if (cache_) queue_.identities.push_back(identity);
    // Woken for every file, the reader would cost the walk a wake-up per file; a batch, or a
    // file that waited a while, is worth one.
    wake = worker_waiting_ && (queue_.positions.size() >= WAKE_BATCH ||
                               std::chrono::steady_clock::now() - worker_asleep_since_ >= WAKE_AFTER);
  }
  if (wake) wake_.notify_one();
}

void EarlyHasher::hand_back(EarlyDigests& done) {
  if (returned_.empty()) {
    std::swap(returned_, done);  // the walk's emptied vector comes back for the next batch
  } else {
    returned_.insert(returned_.end(), done.begin(), done.end());
    done.clear();
  }
}

void EarlyHasher::work() {
  const HashObserver stop_when_told = [this](HashStep) {
    if (stopping_.load(std::memory_order_relaxed)) throw Abandoned();
  };
  Batch batch;
  EarlyDigests done;
  std::string path;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      hand_back(done);
      worker_waiting_ = true;
      worker_asleep_since_ = std::chrono::steady_clock::now();
      if (queue_.positions.empty()) idle_.notify_all();
      wake_.wait(lock, [this] { return !queue_.positions.empty() || stopping_; });
      worker_waiting_ = false;
      if (stopping_) return;
      batch.clear();
      std::swap(batch, queue_);  // taken in batches, so the walk rarely waits for the lock
    }
    const char* next_path = batch.paths.c_str();
    for (std::size_t k = 0; k < batch.positions.size(); ++k) {
      const std::size_t position = batch.positions[k];
      path.assign(next_path);
      next_path += path.size() + 1;
      if (cache_ && take_cached(position, batch.identities[k], done)) continue;
      HashResult result;
      try {
        result = sha256_file(path, HASH_CHUNK_SIZE, stop_when_told);
      } catch (const Abandoned&) {
        std::lock_guard lock(mutex_);
        hand_back(done);
        return;
      } catch (...) {
        continue;  // the pass hashes this file itself and meets the failure there
      }
      if (!result.success || !result.sha256 || result.sha256->size() != 64) continue;
      EarlyDigest& digest = done.emplace_back();
      digest.position = position;
      const std::string& text = *result.sha256;
      for (std::size_t i = 0; i < digest.sha256.size(); ++i) {
        digest.sha256[i] = static_cast<unsigned char>(hex_digit_value(text[2 * i]) << 4 |
                                                      hex_digit_value(text[2 * i + 1]));
      }
      digest.size = *result.size_after;
      digest.modified_ns = *result.modified_after_ns;
      digest.identity = result.unchanged_identity;
    }
  }
}

bool EarlyHasher::take_cached(std::size_t position, const std::optional<FileIdentity>& identity,
                              EarlyDigests& done) {
  if (!identity) return false;
  bool refresh = false;
  const std::optional<DigestBytes> found = cache_->find(*identity, refresh);
  if (!found) return false;
  done.push_back({position, *found, static_cast<std::int64_t>(identity->size), identity->modified_ns,
                  true, refresh, identity});
  return true;
}

EarlyDigests EarlyHasher::finish_when_idle() {
  if (worker_.joinable()) {
    wake_.notify_one();  // for files too few to have woken it
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.positions.empty() && worker_waiting_; });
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
  digests_.insert(digests_.end(), returned_.begin(), returned_.end());
  returned_ = {};
  sizes_ = {};
  queue_ = {};
  std::sort(digests_.begin(), digests_.end(),
            [](const EarlyDigest& a, const EarlyDigest& b) { return a.position < b.position; });
  return std::move(digests_);
}
}  // namespace quillmere
