#include "detection/hashing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <memory>
#include <exception>
#include <thread>
#include <unordered_map>
#include <utility>

#include <openssl/evp.h>

#include "foundation/errors.h"
#include "foundation/paths.h"

namespace quillmere {
namespace {
#ifdef __APPLE__
const struct timespec& modification_time(const struct stat& st) { return st.st_mtimespec; }
#else
const struct timespec& modification_time(const struct stat& st) { return st.st_mtim; }
#endif

enum class Phase { first_status, read, second_status };

bool is_permission_error(int error) { return error == EACCES || error == EPERM; }

// Fills the result of a failed phase as the failure table has it.
HashResult& fail(HashResult& result, Phase phase, int error, const std::string& error_text) {
  static const char* const not_found[] = {"file missing before hash", "file deleted during hash",
                                          "file deleted after hash"};
  static const char* const permission[] = {"permission denied before hash: ",
                                           "permission denied during hash: ",
                                           "permission denied after hash: "};
  static const char* const other[] = {"could not stat before hash: ", "could not read during hash: ",
                                      "could not stat after hash: "};
  int index = static_cast<int>(phase);
  result.success = false;
  result.error_number = error;
  if (error == ENOENT) {
    result.error_message = not_found[index];
    result.changed_during_hash = phase != Phase::first_status;
  } else if (is_permission_error(error)) {
    result.error_message = permission[index] + error_text;
  } else {
    result.error_message = other[index] + error_text;
  }
  return result;
}

void keep_status(const struct stat& st, std::optional<std::int64_t>& size,
                 std::optional<double>& modified, std::optional<std::int64_t>& modified_ns) {
  const struct timespec& time = modification_time(st);
  size = static_cast<std::int64_t>(st.st_size);
  modified = static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
  modified_ns = static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

const EVP_MD* sha256_method() {
  static EVP_MD* method = EVP_MD_fetch(nullptr, "SHA256", nullptr);  // fetched once per process
  return method;
}

// The digest context and read buffer of one thread, reused from file to file.
struct Reader {
  Reader() : context(EVP_MD_CTX_new()) {}
  ~Reader() { EVP_MD_CTX_free(context); }
  EVP_MD_CTX* context;
  std::vector<unsigned char> buffer;
};

std::string hex_text(const unsigned char* bytes, unsigned int length) {
  static const char digits[] = "0123456789abcdef";
  std::string text(length * 2, '0');
  for (unsigned int i = 0; i < length; ++i) {
    text[2 * i] = digits[bytes[i] >> 4];
    text[2 * i + 1] = digits[bytes[i] & 0x0f];
  }
  return text;
}

// Streams the file into the digest. Returns 0, or the errno of the failed open or read with
// its error text in `error_text`.
int digest_contents(const std::string& path, std::size_t chunk_size, std::int64_t expected_size,
                    const HashObserver& observer, std::string& digest, std::string& error_text) {
  thread_local Reader reader;
  if (reader.buffer.size() < chunk_size) reader.buffer.resize(chunk_size);
  // O_NONBLOCK: a named pipe put in a file's place must not hang the scan; regular files
  // ignore it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int error = errno;
    error_text = os_error_text(error, path);
    return error;
  }
  // An observer may throw between chunks; the file must not stay open then.
  struct Closer {
    int& fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  EVP_DigestInit_ex(reader.context, sha256_method(), nullptr);
  std::int64_t total = 0;
  for (;;) {
    ssize_t count = ::read(fd, reader.buffer.data(), chunk_size);
    if (count < 0) {
      int error = errno;
      if (error == EINTR) continue;
      // Opening a folder succeeds here and fails at the read; name the path as an open would.
      error_text = error == EISDIR ? os_error_text(error, path) : os_error_text(error);
      return error;
    }
    if (count == 0) break;
    EVP_DigestUpdate(reader.context, reader.buffer.data(), static_cast<std::size_t>(count));
    total += count;
    if (observer) observer(HashStep::after_chunk);
    // A short read that ends at the size seen before is the end of the file; asking once more
    // would only return nothing. Had the file grown meanwhile, the second status tells.
    if (static_cast<std::size_t>(count) < chunk_size && total == expected_size) break;
  }
  ::close(std::exchange(fd, -1));
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(reader.context, bytes, &length);
  digest = hex_text(bytes, length);
  return 0;
}
}  // namespace

HashResult sha256_file(const std::string& path, std::size_t chunk_size) {
  return sha256_file(path, chunk_size, HashObserver());
}

HashResult sha256_file(const std::string& path, std::size_t chunk_size,
                       const HashObserver& observer) {
  HashResult result;
  result.path = !path.empty() && path[0] == '~' ? expand_user(path) : path;
  const std::string& file = result.path;
  if (chunk_size == 0) chunk_size = HASH_CHUNK_SIZE;

  struct stat before;
  if (::stat(file.c_str(), &before) != 0) {
    int error = errno;
    return fail(result, Phase::first_status, error, os_error_text(error, file));
  }
  keep_status(before, result.size_before, result.modified_before, result.modified_before_ns);
  if (observer) observer(HashStep::after_first_status);

  std::string digest;
  std::string error_text;
  if (int error = digest_contents(file, chunk_size, *result.size_before, observer, digest, error_text)) {
    return fail(result, Phase::read, error, error_text);
  }
  if (observer) observer(HashStep::before_second_status);

  struct stat after;
  if (::stat(file.c_str(), &after) != 0) {
    int error = errno;
    return fail(result, Phase::second_status, error, os_error_text(error, file));
  }
  keep_status(after, result.size_after, result.modified_after, result.modified_after_ns);

  if (result.size_before != result.size_after || result.modified_before_ns != result.modified_after_ns) {
    result.error_message = "file changed during hash";
    result.changed_during_hash = true;
    return result;
  }
  result.success = true;
  result.sha256 = std::move(digest);
  return result;
}

std::vector<std::size_t> same_size_order(const std::vector<FileRecord>& records) {
  // Sorting (size, position) pairs keeps the work in one contiguous array, which is much
  // faster than a hash map for a million records.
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

std::string hash_file(const std::string& path, std::size_t chunk_size) {
  HashResult result = sha256_file(path, chunk_size);
  if (!result.success || !result.sha256) {
    throw FileSystemError(result.error_number, result.error_message.value_or("hash failed"));
  }
  return *result.sha256;
}

namespace {
// Hashes the files of `order` on a few threads and the caller's, at most WINDOW positions ahead
// of the one the caller takes next; the caller takes the results strictly in order. Threads
// hand over through atomics and sleep only when there is nothing to do, so that a file costs no
// lock and, in the common case, no system call for synchronization.
class HashPool {
 public:
  HashPool(const std::vector<FileRecord>& records, const std::vector<std::size_t>& order,
           const EarlyDigests& early)
      : records_(records), order_(order), early_(early), slots_(new Slot[WINDOW]) {
    if (!early.empty()) {
      early_of_.assign(records.size(), NO_EARLY_DIGEST);
      for (std::size_t i = 0; i < early.size(); ++i) early_of_[early[i].position] = static_cast<std::uint32_t>(i);
    }
    // The caller reads too, so one worker fewer than cores.
    unsigned workers = std::clamp(std::thread::hardware_concurrency(), 2u, 4u) - 1;
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, order.size() - 1));
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }
  ~HashPool() {
    stopping_ = true;
    taken_.fetch_add(1);  // a changed value releases waiting workers
    taken_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  HashPool(const HashPool&) = delete;
  HashPool& operator=(const HashPool&) = delete;

  // The result at `position` and the std::hash of its path (taken where the path was read
  // anyway); positions must be taken in order.
  HashResult take(std::size_t position, std::size_t& path_hash) {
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
    HashResult result = std::move(slot.result);
    path_hash = slot.path_hash;
    std::exception_ptr failure = std::exchange(slot.failure, nullptr);
    slot.state = EMPTY;
    taken_ = position + 1;
    if (idle_workers_ > 0 && has_room(position + 1)) taken_.notify_all();
    if (failure) std::rethrow_exception(failure);
    return result;
  }

 private:
  static constexpr std::size_t WINDOW = 1024;
  // A worker that found the window full waits until this much of it is free again, so that
  // worker and caller do not wake each other for every file.
  static constexpr std::size_t SLACK = WINDOW / 4;
  enum : int { EMPTY = 0, FULL = 1 };
  struct Slot {
    std::atomic<int> state{EMPTY};
    HashResult result;
    std::size_t path_hash = 0;
    std::exception_ptr failure;
  };

  // Takes the next position when it lies inside the window.
  bool claim(std::size_t& position) {
    std::size_t next = next_.load();
    for (;;) {
      if (stopping_ || next >= order_.size() || next >= taken_.load() + WINDOW) return false;
      if (next_.compare_exchange_weak(next, next + 1)) {
        position = next;
        return true;
      }
    }
  }

  bool has_room(std::size_t taken) const { return next_.load() + SLACK <= taken + WINDOW; }

  void fill(std::size_t position) {
    Slot& slot = slots_[position % WINDOW];
    try {
      const std::string& path = records_[order_[position]].path;
      if (!take_early_digest(order_[position], path, slot.result)) slot.result = sha256_file(path);
      slot.path_hash = std::hash<std::string>()(path);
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
      // The window is full: wait until the caller has taken SLACK more results.
      ++idle_workers_;
      for (std::size_t seen = taken_.load(); !stopping_ && !has_room(seen); seen = taken_.load()) {
        taken_.wait(seen);
      }
      --idle_workers_;
    }
  }

  // Success with the early digest of the record at `record`, when there is one and the file
  // still has the size and modification time it had after that read.
  bool take_early_digest(std::size_t record, const std::string& path, HashResult& result) {
    if (early_of_.empty() || early_of_[record] == NO_EARLY_DIGEST) return false;
    const EarlyDigest* it = &early_[early_of_[record]];
    struct stat now;
    if (::stat(path.c_str(), &now) != 0) return false;
    std::optional<std::int64_t> size, modified_ns;
    std::optional<double> modified;
    keep_status(now, size, modified, modified_ns);
    if (*size != it->size || *modified_ns != it->modified_ns) return false;
    result = HashResult();
    result.path = path;
    result.success = true;
    result.sha256 = hex_text(it->sha256.data(), static_cast<unsigned>(it->sha256.size()));
    result.size_before = result.size_after = size;
    result.modified_before = result.modified_after = modified;
    result.modified_before_ns = result.modified_after_ns = modified_ns;
    return true;
  }

  const std::vector<FileRecord>& records_;
  const std::vector<std::size_t>& order_;
  static constexpr std::uint32_t NO_EARLY_DIGEST = static_cast<std::uint32_t>(-1);
  const EarlyDigests& early_;
  std::vector<std::uint32_t> early_of_;  // record position -> index in early_, when any
  std::unique_ptr<Slot[]> slots_;
  std::atomic<std::size_t> next_{0};   // next position to claim
  std::atomic<std::size_t> taken_{0};  // positions the caller has taken
  std::atomic<int> idle_workers_{0};
  std::atomic<bool> caller_waiting_{false};
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};
}  // namespace

namespace {
// Each record whose path was hashed successfully becomes the copy of that path's last
// successful record, carrying its digest.
void give_digests(std::vector<FileRecord>& records,
                  std::vector<std::pair<std::size_t, std::size_t>>& successes,
                  std::vector<std::optional<std::string>>& digests) {
  std::stable_sort(successes.begin(), successes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::size_t> last_of(records.size(), records.size());  // position -> last success
  for (std::size_t k = 0; k < successes.size(); ++k) {
    std::size_t last = successes[k].second;
    // Later successes of the same path, in attempt order, replace earlier ones.
    for (std::size_t j = k + 1; j < successes.size() && successes[j].first == successes[k].first; ++j) {
      if (records[successes[j].second].path == records[last].path) last = successes[j].second;
    }
    last_of[successes[k].second] = last;
  }
  for (const auto& [hash, position] : successes) {
    if (last_of[position] == position) records[position].sha256 = std::move(digests[position]);
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (last_of[i] != records.size()) {  // hashed itself: its path's last success is known
      if (last_of[i] != i) records[i] = records[last_of[i]];
      continue;
    }
    std::size_t hash = std::hash<std::string>()(records[i].path);
    auto it = std::lower_bound(successes.begin(), successes.end(), hash,
                               [](const auto& entry, std::size_t value) { return entry.first < value; });
    for (; it != successes.end() && it->first == hash; ++it) {
      if (records[it->second].path != records[i].path) continue;
      std::size_t last = last_of[it->second];
      if (last != i) records[i] = records[last];
      break;
    }
  }
}
}  // namespace

CandidateHashResult hash_same_size_candidates(std::vector<FileRecord> records,
                                              const ProgressCallback& progress,
                                              EarlyDigests early) {
  CandidateHashResult output;
  std::vector<std::size_t> order = same_size_order(records);
  // The successful hashes by path hash, in the order attempted, to give every occurrence of a
  // hashed path (overlapping scan folders list one twice) the last digest of that path.
  std::vector<std::pair<std::size_t, std::size_t>> successes;  // (path hash, position)
  std::vector<std::optional<std::string>> digests(order.empty() ? 0 : records.size());
  if (!order.empty()) {
    HashPool pool(records, order, early);
    for (std::size_t position = 0; position < order.size(); ++position) {
      const FileRecord& record = records[order[position]];
      if (progress) progress("hash_started", {{"path", record.path}});
      std::size_t path_hash;
      HashResult result = pool.take(position, path_hash);
      if (!result.success || !result.sha256) {
        output.errors.push_back(
            {record.path, KIND_HASHING_FAILURE, result.error_message.value_or("hash failed")});
        if (progress) progress("hash_failed", {{"path", record.path}});
        continue;
      }
      digests[order[position]] = std::move(result.sha256);
      successes.emplace_back(path_hash, order[position]);
      ++output.hashed_file_count;
      if (progress) {
        progress("hash_completed",
                 {{"path", record.path}, {"files_hashed", output.hashed_file_count}});
      }
    }
  }
  if (!successes.empty()) give_digests(records, successes, digests);
  output.records = std::move(records);
  return output;
}
}  // namespace quillmere
