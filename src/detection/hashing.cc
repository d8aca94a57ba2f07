#include "detection/hashing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <memory>
#include <numeric>
#include <exception>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "foundation/errors.h"
#include "foundation/paths.h"
#include "foundation/thread_start.h"
#include "platform/file_status.h"

namespace quillmere {
namespace {
// `path` with a leading "~" expanded; `path` itself when it has none.
const char* expanded(const char* path, std::string& storage) {
  if (path[0] != '~') return path;
  storage = expand_user(path);
  return storage.c_str();
}
}  // namespace

std::vector<std::size_t> same_size_order(const std::vector<FileRecord>& records) {
  // Sorting (size, position) pairs keeps the work in one contiguous array, where a hash map
  // would visit a node of its own per record.
  std::vector<std::pair<std::int64_t, std::size_t>> by_size(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) by_size[i] = {records[i].size_bytes, i};
  std::sort(by_size.begin(), by_size.end());
  struct Run {
    std::size_t begin, end;  // in by_size; its first element holds the class's first position
  };
  std::vector<Run> runs;
  for (std::size_t begin = 0, end; begin < by_size.size(); begin = end) {
    for (end = begin + 1; end < by_size.size() && by_size[end].first == by_size[begin].first;) ++end;
    if (end - begin >= 2) runs.push_back({begin, end});
  }
  std::sort(runs.begin(), runs.end(),
            [&](const Run& a, const Run& b) { return by_size[a.begin].second < by_size[b.begin].second; });
  std::vector<std::size_t> order;
  for (const Run& run : runs) {
    for (std::size_t k = run.begin; k < run.end; ++k) order.push_back(by_size[k].second);
  }
  return order;
}

namespace {
// The paths of the pass's files in the order they are hashed, one after another in large
// blocks, each ended by a null. Size-class order jumps across the records: read from them
// there, a path costs two cache misses (its record, then its text), and the reads between two
// files flush the cache. Copied here in one sweep that asks for a batch of records at a time,
// the misses overlap and cost a fraction of that. Blocks of a fixed size rather than one
// growing text: a text outgrowing its guess would hold its old and new copies at once, at the
// scan's peak.
class OrderedPaths {
 public:
  OrderedPaths(const std::vector<FileRecord>& records, const std::vector<std::size_t>& order) {
    constexpr std::size_t BATCH = 16;
    starts_.reserve(order.size());
    lengths_.reserve(order.size());
    for (std::size_t start = 0; start < order.size(); start += BATCH) {
      std::size_t end = std::min(order.size(), start + BATCH);
      for (std::size_t p = start; p < end; ++p) __builtin_prefetch(&records[order[p]].path);
      for (std::size_t p = start; p < end; ++p) __builtin_prefetch(records[order[p]].path.data());
      for (std::size_t p = start; p < end; ++p) add(records[order[p]].path);
    }
  }
  const char* c_str(std::size_t position) const { return starts_[position]; }
  std::string_view view(std::size_t position) const { return {starts_[position], lengths_[position]}; }

 private:
  static constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 22;
  void add(const std::string& path) {
    if (free_.size() < path.size() + 1) {
      const std::size_t size = std::max(BLOCK_BYTES, path.size() + 1);
      blocks_.push_back(std::unique_ptr<char[]>(new char[size]));  // left uninitialized
      free_ = {blocks_.back().get(), size};
    }
    std::memcpy(free_.data(), path.c_str(), path.size() + 1);
    starts_.push_back(free_.data());
    lengths_.push_back(static_cast<std::uint32_t>(path.size()));
    free_ = free_.subspan(path.size() + 1);
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::span<char> free_;  // the rest of the last block
  std::vector<const char*> starts_;
  std::vector<std::uint32_t> lengths_;  // a path longer than 4 GiB is no path
};

// The digest cache as the pass uses it, and what the pass learns for it at the records'
// positions: the status to store a digest with, and whether it is to be stored and whether it
// came from the cache.
struct CacheMarks {
  enum : unsigned char { STORE = 1, REUSED = 2 };
  CacheMarks(const std::vector<FileRecord>& records, DigestCache& cache)
      : records(records), cache(cache), identities(records.size()), flags(records.size(), 0) {}
  const std::vector<FileRecord>& records;
  DigestCache& cache;
  std::vector<FileIdentity> identities;
  std::vector<unsigned char> flags;
};

// Hashes the files of `order` on a few threads and the caller's, at most WINDOW positions ahead
// of the one the caller takes next; the caller takes the results strictly in order. Threads
// hand over through atomics and sleep only when there is nothing to do, so that a file costs no
// lock and, in the common case, no system call for synchronization.
// The files are read block by block of BLOCK positions, each block in the order of its records
// (the walk's): the files of one folder then come one after another, and the system looks up
// and reads files near those it has just met faster than files scattered over the tree.
class HashPool {
 public:
  // Each digest goes to `digests` at its record's position (which must have room for every
  // record).
  HashPool(const std::vector<std::size_t>& order, const OrderedPaths& paths,
           const EarlyDigestSource& take_early, std::vector<DigestBytes>& digests,
           CacheMarks* marks)
      : order_(order), paths_(paths), digests_(digests), marks_(marks),
        slots_(new Slot[std::min(WINDOW, order.size())]) {  // a shorter pass needs a slot per file
    read_order_.resize(order.size());
    for (std::size_t start = 0; start < order.size(); start += BLOCK) {
      const auto begin = read_order_.begin() + static_cast<std::ptrdiff_t>(start);
      const auto end = read_order_.begin() + static_cast<std::ptrdiff_t>(block_end(start));
      std::iota(begin, end, static_cast<std::uint32_t>(start));
      std::sort(begin, end, [&](std::uint32_t a, std::uint32_t b) { return order[a] < order[b]; });
    }
    // Taken only now: until then the early hashing went on, on the core this setup left idle.
    early_ = take_early();
    if (!early_.empty()) {
      early_of_.assign(digests.size(), NO_EARLY_DIGEST);
      for (std::size_t i = 0; i < early_.size(); ++i) early_of_[early_[i].position] = static_cast<std::uint32_t>(i);
    }
    // The caller reads too, so one worker fewer than cores.
    unsigned workers = std::clamp(std::thread::hardware_concurrency(), 2u, 4u) - 1;
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, order.size() - 1));
    try {
      for (unsigned i = 0; i < workers; ++i) {
        before_thread_start(HASHING_THREAD);
        threads_.emplace_back([this] { work(); });
      }
    } catch (const std::system_error&) {
      // No more threads to be had: the ones running and the caller share the reads.
    }
  }
  ~HashPool() {
    stopping_ = true;
    taken_.fetch_add(1);  // a changed value releases waiting workers
    taken_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  HashPool(const HashPool&) = delete;
  HashPool& operator=(const HashPool&) = delete;

  // The error message of the file at `position` when it could not be hashed, or nothing when
  // its digest is in place; also the std::hash of its path (taken where the path was read
  // anyway). Positions must be taken in order.
  std::optional<std::string> take(std::size_t position, std::size_t& path_hash) {
    Slot& slot = slots_[position % WINDOW];
    while (slot.state.load() != FULL) {
      // Rather than sleep while a worker reads, the caller reads the next unclaimed file.
      std::size_t claimed;
      if (claim(claimed)) {
        fill(claimed);
        continue;
      }
      caller_waiting_ = true;
      slot.state.wait(EMPTY);  // returns at once if the slot was filled meanwhile
      caller_waiting_ = false;
    }
    std::optional<std::string> error_message = std::move(slot.error_message);
    path_hash = slot.path_hash;
    std::exception_ptr failure = std::exchange(slot.failure, nullptr);
    slot.state = EMPTY;
    taken_ = position + 1;
    if (idle_workers_ > 0 && has_room(position + 1)) taken_.notify_all();
    if (failure) std::rethrow_exception(failure);
    return error_message;
  }

 private:
  // Wide enough that while one thread reads a large file (50 MB: tens of milliseconds), the
  // others find small files enough ahead to keep busy instead of waiting for it, and that the
  // reads keep close to the walk's order on a large tree (next). A slot takes up to 64 bytes:
  // 8 MiB for a pass of this many files or more, less for a smaller one.
  static constexpr std::size_t WINDOW = 131072;
  // A block is read once all of it fits the window, so a worker that found the window full
  // waits for a block's worth of results to be taken, not for each one. The larger the block,
  // the closer its reads come to the walk's order, and a large tree needs that most: so the
  // block is half the window.
  static constexpr std::size_t BLOCK = WINDOW / 2;
  enum : int { EMPTY = 0, FULL = 1 };
  // Only what the pass keeps of a file: the caller reads every slot a worker wrote, so the
  // fewer cache lines a slot spans, the cheaper the hand-over.
  struct Slot {
    std::atomic<int> state{EMPTY};
    std::optional<std::string> error_message;
    std::size_t path_hash = 0;
    std::exception_ptr failure;
  };

  // Takes the position of the next read when its block lies inside the window.
  bool claim(std::size_t& position) {
    std::size_t next = next_.load();
    for (;;) {
      if (stopping_ || next >= order_.size() || !fits(next, taken_.load())) return false;
      if (next_.compare_exchange_weak(next, next + 1)) {
        position = read_order_[next];
        return true;
      }
    }
  }

  // The end of the block of the read (or position) `read`.
  std::size_t block_end(std::size_t read) const { return std::min(order_.size(), (read / BLOCK + 1) * BLOCK); }
  // Whether all of the block of the read `read` lies inside the window once `taken` are taken.
  // Its positions not yet read are then at least `taken`, so no two of them share a slot.
  bool fits(std::size_t read, std::size_t taken) const { return block_end(read) <= taken + WINDOW; }
  bool has_room(std::size_t taken) const { return fits(next_.load(), taken); }

  void fill(std::size_t position) {
    Slot& slot = slots_[position % WINDOW];
    try {
      const char* path = paths_.c_str(position);
      slot.error_message.reset();
      DigestBytes& digest = digests_[order_[position]];
      if (!take_early_digest(order_[position], path, digest) &&
          !take_cached_digest(order_[position], digest)) {
        HashResult result;
        std::string storage;
        hash_into(expanded(path, storage), HASH_CHUNK_SIZE, HashObserver(), result, digest);
        if (!result.success) slot.error_message = result.error_message.value_or("hash failed");
        if (marks_ && result.unchanged_identity) {
          mark(order_[position], *result.unchanged_identity, CacheMarks::STORE);
        }
      }
      slot.path_hash = std::hash<std::string_view>()(paths_.view(position));
    } catch (...) {
      slot.failure = std::current_exception();
    }
    slot.state = FULL;
    if (caller_waiting_) slot.state.notify_one();
  }

  void work() {
    for (;;) {
      std::size_t position;
      if (claim(position)) {
        fill(position);
        continue;
      }
      if (stopping_ || next_.load() >= order_.size()) return;
      // The window is full: wait until the caller has taken the results of a block.
      ++idle_workers_;
      for (std::size_t seen = taken_.load(); !stopping_ && !has_room(seen); seen = taken_.load()) {
        taken_.wait(seen);
      }
      --idle_workers_;
    }
  }

  // The early digest of the record at `record`, when there is one and the file still has the
  // size and modification time it had after that read.
  bool take_early_digest(std::size_t record, const char* path, DigestBytes& digest) {
    if (early_of_.empty() || early_of_[record] == NO_EARLY_DIGEST) return false;
    const EarlyDigest* it = &early_[early_of_[record]];
    if (it->from_cache) {
      // Its status was compared with the cache's when it was found.
      digest = it->sha256;
      if (marks_) {
        mark(record, *it->identity,
             it->refresh ? CacheMarks::REUSED | CacheMarks::STORE : CacheMarks::REUSED);
      }
      return true;
    }
    struct stat now;
    if (::stat(path, &now) != 0) return false;
    if (now.st_size != it->size || nanoseconds_of(modified_time(now)) != it->modified_ns) {
      return false;
    }
    digest = it->sha256;
    if (marks_ && it->identity) mark(record, *it->identity, CacheMarks::STORE);
    return true;
  }

  // The cache's digest of the record at `record`, when it holds one for the record's status.
  bool take_cached_digest(std::size_t record, DigestBytes& digest) {
    if (!marks_) return false;
    const std::optional<FileIdentity> identity =
        marks_->cache.identity_to_find(marks_->records[record]);
    if (!identity) return false;
    bool refresh = false;
    const std::optional<DigestBytes> found = marks_->cache.find(*identity, refresh);
    if (!found) return false;
    digest = *found;
    mark(record, *identity, refresh ? CacheMarks::REUSED | CacheMarks::STORE : CacheMarks::REUSED);
    return true;
  }

  // Each record is filled by one thread only, so its marks need no lock.
  void mark(std::size_t record, const FileIdentity& identity, int flags) {
    marks_->identities[record] = identity;
    marks_->flags[record] = static_cast<unsigned char>(flags);
  }

  const std::vector<std::size_t>& order_;
  const OrderedPaths& paths_;
  static constexpr std::uint32_t NO_EARLY_DIGEST = static_cast<std::uint32_t>(-1);
  EarlyDigests early_;
  std::vector<DigestBytes>& digests_;
  CacheMarks* marks_;
  std::vector<std::uint32_t> early_of_;  // record position -> index in early_, when any
  std::unique_ptr<Slot[]> slots_;
  std::vector<std::uint32_t> read_order_;  // positions in the order they are read
  std::atomic<std::size_t> next_{0};   // next read to claim (an index into read_order_)
  std::atomic<std::size_t> taken_{0};  // positions the caller has taken
  std::atomic<int> idle_workers_{0};
  std::atomic<bool> caller_waiting_{false};
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};
}  // namespace

namespace {
// The last success of each hashed path, found by the path's hash: an open-addressing table that
// numbers the successes in the order attempted, a later success of a path taking the place of an
// earlier one. Paths are compared whole only where their hashes agree.
class LastSuccesses {
 public:
  LastSuccesses(const std::vector<FileRecord>& records,
                const std::vector<std::pair<std::size_t, std::size_t>>& successes)
      : records_(records), slots_(std::bit_ceil(2 * successes.size() + 2)) {
    // The slots are far apart in a large table: each is asked for a few successes ahead.
    constexpr std::size_t AHEAD = 16;
    for (std::size_t k = 0; k < successes.size(); ++k) {
      if (k + AHEAD < successes.size()) __builtin_prefetch(&slots_[successes[k + AHEAD].first & mask()]);
      const auto& [hash, position] = successes[k];
      Slot& slot = slots_[slot_of(hash, records[position].path)];
      if (slot.position != FREE) any_repeated_ = true;
      slot = {static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(position)};
    }
  }
  // The position of the last success of `path`, or NONE when it has none.
  std::size_t of(std::size_t hash, const std::string& path) const {
    const std::uint32_t position = slots_[slot_of(hash, path)].position;
    return position == FREE ? NONE : position;
  }
  bool any_repeated() const { return any_repeated_; }
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

 private:
  static constexpr std::uint32_t FREE = UINT32_MAX;
  struct Slot {
    std::uint32_t hash_bits = 0;  // the hash's high half: the low half chose the slot
    std::uint32_t position = FREE;
  };
  std::size_t mask() const { return slots_.size() - 1; }
  // The slot that holds `path`, or the free one where it would go.
  std::size_t slot_of(std::size_t hash, const std::string& path) const {
    const auto bits = static_cast<std::uint32_t>(hash >> 32);
    std::size_t at = hash & mask();
    while (slots_[at].position != FREE &&
           (slots_[at].hash_bits != bits || records_[slots_[at].position].path != path)) {
      at = (at + 1) & mask();
    }
    return at;
  }
  const std::vector<FileRecord>& records_;
  std::vector<Slot> slots_;
  bool any_repeated_ = false;
};

// Overlapping scan folders list a path twice. Each record whose path was hashed successfully is
// to become a copy of that path's last successful record: the pairs (record, that record) for
// every record that is not that last one itself, by record. `successes` holds (path hash,
// position) in the order attempted; reads only the records' paths.
std::vector<std::pair<std::size_t, std::size_t>> repeated_path_copies(
    const std::vector<FileRecord>& records, const std::vector<char>& hashed,
    const std::vector<std::pair<std::size_t, std::size_t>>& successes) {
  const LastSuccesses last(records, successes);
  std::vector<std::pair<std::size_t, std::size_t>> copies;
  // Without a repeat among the successes, a hashed record is its path's last success.
  const bool check_hashed = last.any_repeated();
  auto checked = [&](std::size_t i) { return i < records.size() && (check_hashed || !hashed[i]); };
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The records to check are few and far apart: their paths are asked for ahead.
    if (checked(i + 16)) __builtin_prefetch(&records[i + 16].path);
    if (checked(i + 8)) __builtin_prefetch(records[i + 8].path.data());
    if (!checked(i)) continue;
    const std::string& path = records[i].path;
    const std::size_t source = last.of(std::hash<std::string>()(path), path);
    if (source != LastSuccesses::NONE && source != i) copies.emplace_back(i, source);
  }
  return copies;
}

// `positions` (distinct, each below `count`) in ascending order.
std::vector<std::size_t> ascending(const std::vector<std::size_t>& positions, std::size_t count) {
  std::vector<char> present(count, 0);
  for (std::size_t position : positions) present[position] = 1;
  std::vector<std::size_t> sorted;
  sorted.reserve(positions.size());
  for (std::size_t position = 0; position < count; ++position) {
    if (present[position]) sorted.push_back(position);
  }
  return sorted;
}

// What the cache gets back from the pass: the count of digests it gave, and the entries to
// store for the hashed records.
void collect_cache_results(const CacheMarks& marks, const std::vector<DigestBytes>& digests,
                           const std::vector<char>& hashed, CandidateHashResult& output) {
  for (std::size_t i = 0; i < hashed.size(); ++i) {
    if (!hashed[i]) continue;
    if (marks.flags[i] & CacheMarks::REUSED) ++output.reused_digest_count;
    if ((marks.flags[i] & CacheMarks::STORE) && marks.cache.trusts_volume_of(marks.records[i])) {
      output.digests_to_store.push_back({marks.identities[i], digests[i]});
    }
  }
}

// Gives each hashed record the text of its digest, both found at the record's position.
void write_digests(std::vector<FileRecord>& records, const std::vector<char>& hashed,
                   const std::vector<DigestBytes>& digests) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The records are far apart (each holds many texts) and only one line of each is written.
    if (i + 8 < records.size()) __builtin_prefetch(&records[i + 8].sha256);
    if (!hashed[i]) continue;
    const DigestBytes& digest = digests[i];
    records[i].sha256 = digest_text(digest);
  }
}
}  // namespace

CandidateHashResult hash_same_size_candidates(std::vector<FileRecord> records,
                                              const ProgressCallback& progress,
                                              EarlyDigests early) {
  return hash_same_size_candidates(std::move(records), progress, [&] { return std::move(early); });
}

CandidateHashResult hash_same_size_candidates(std::vector<FileRecord> records,
                                              const ProgressCallback& progress,
                                              const EarlyDigestSource& take_early,
                                              DigestCache* cache) {
  CandidateHashResult output;
  std::vector<std::size_t> order = same_size_order(records);
  // The successful hashes by path hash, in the order attempted, to give every occurrence of a
  // hashed path (overlapping scan folders list one twice) the last digest of that path.
  std::vector<std::pair<std::size_t, std::size_t>> successes;  // (path hash, position)
  if (order.empty()) {
    take_early();
    output.records = std::move(records);
    return output;
  }
  // The digests and which records were hashed, at the records' positions: written to the records
  // afterwards in input order, in one sweep rather than one cache miss per file.
  std::vector<DigestBytes> digests(records.size());
  std::vector<char> hashed(records.size(), 0);
  std::optional<CacheMarks> marks;
  if (cache) marks.emplace(records, *cache);
  {
    OrderedPaths paths(records, order);
    HashPool pool(order, paths, take_early, digests, marks ? &*marks : nullptr);
    for (std::size_t position = 0; position < order.size(); ++position) {
      if (progress) progress("hash_started", {{"path", std::string(paths.view(position))}});
      std::size_t path_hash;
      std::optional<std::string> error_message = pool.take(position, path_hash);
      if (error_message) {
        output.errors.push_back(
            {std::string(paths.view(position)), KIND_HASHING_FAILURE, std::move(*error_message)});
        if (progress) progress("hash_failed", {{"path", std::string(paths.view(position))}});
        continue;
      }
      hashed[order[position]] = 1;
      successes.emplace_back(path_hash, order[position]);
      ++output.hashed_file_count;
      if (progress) {
        progress("hash_completed", {{"path", std::string(paths.view(position))},
                                    {"files_hashed", output.hashed_file_count}});
      }
    }
  }
  if (marks) collect_cache_results(*marks, digests, hashed, output);
  if (successes.empty()) {
    output.shared_size_positions = ascending(order, records.size());
    output.records = std::move(records);
    return output;
  }
  // Both sweeps over the records at once, one per core: one writes only digests, the other
  // reads only paths.
  std::vector<std::pair<std::size_t, std::size_t>> copies;
  std::exception_ptr failure;
  std::thread planner([&] {
    try {
      copies = repeated_path_copies(records, hashed, successes);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  try {
    write_digests(records, hashed, digests);
  } catch (...) {
    planner.join();
    throw;
  }
  planner.join();
  if (failure) std::rethrow_exception(failure);
  for (const auto& [record, source] : copies) records[record] = records[source];
  // A copy takes its source's size, which may differ from the one its own record was found
  // with (the file changed between the two finds): then the sizes are counted again.
  output.shared_size_positions =
      ascending(copies.empty() ? order : same_size_order(records), records.size());
  output.records = std::move(records);
  return output;
}
}  // namespace quillmere
