#include "detection/hashing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <variant>

#include <openssl/evp.h>

#include "foundation/errors.h"
#include "foundation/paths.h"

namespace quillmere {
namespace {
#ifdef __APPLE__
const struct timespec& modified_time(const struct stat& st) { return st.st_mtimespec; }
#else
const struct timespec& modified_time(const struct stat& st) { return st.st_mtim; }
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
  const struct timespec& time = modified_time(st);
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
int digest_contents(const std::string& path, std::size_t chunk_size, const HashObserver& observer,
                    std::string& digest, std::string& error_text) {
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
  EVP_DigestInit_ex(reader.context, sha256_method(), nullptr);
  for (;;) {
    ssize_t count = ::read(fd, reader.buffer.data(), chunk_size);
    if (count < 0) {
      int error = errno;
      if (error == EINTR) continue;
      ::close(fd);
      // Opening a folder succeeds here and fails at the read; name the path as an open would.
      error_text = error == EISDIR ? os_error_text(error, path) : os_error_text(error);
      return error;
    }
    if (count == 0) break;
    EVP_DigestUpdate(reader.context, reader.buffer.data(), static_cast<std::size_t>(count));
    if (observer) observer(HashStep::after_chunk);
  }
  ::close(fd);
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
  result.path = expand_user(path);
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
  if (int error = digest_contents(file, chunk_size, observer, digest, error_text)) {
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

std::string hash_file(const std::string& path, std::size_t chunk_size) {
  HashResult result = sha256_file(path, chunk_size);
  if (!result.success || !result.sha256) {
    throw FileSystemError(result.error_number, result.error_message.value_or("hash failed"));
  }
  return *result.sha256;
}

namespace {
// Record positions of every size class with two or more records, class by class in order of
// first appearance, records in input order within a class.
std::vector<std::size_t> same_size_order(const std::vector<FileRecord>& records) {
  struct SizeClass {
    std::size_t count = 0;
    std::size_t start = 0;  // position of the class's first slot in the order
    bool placed = false;
  };
  std::unordered_map<std::int64_t, SizeClass> classes;
  classes.reserve(records.size());
  for (const FileRecord& record : records) ++classes[record.size_bytes].count;
  std::size_t total = 0;
  for (const FileRecord& record : records) {
    SizeClass& size_class = classes[record.size_bytes];
    if (size_class.count < 2 || size_class.placed) continue;
    size_class.placed = true;
    size_class.start = total;
    total += size_class.count;
  }
  std::vector<std::size_t> order(total);
  for (std::size_t i = 0; i < records.size(); ++i) {
    SizeClass& size_class = classes[records[i].size_bytes];
    if (size_class.count >= 2) order[size_class.start++] = i;
  }
  return order;
}

// Hashes the files of `order` on a few threads, reading a bounded window ahead of the caller,
// who takes the results strictly in order.
class HashPool {
 public:
  HashPool(const std::vector<FileRecord>& records, const std::vector<std::size_t>& order)
      : records_(records), order_(order), slots_(WINDOW) {
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, order.size()));
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }
  ~HashPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    space_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  HashPool(const HashPool&) = delete;
  HashPool& operator=(const HashPool&) = delete;

  // The result at `position`; positions must be taken in order.
  HashResult take(std::size_t position) {
    Slot slot;
    {
      std::unique_lock lock(mutex_);
      Slot& ready = slots_[position % WINDOW];
      filled_.wait(lock, [&] { return !std::holds_alternative<std::monostate>(ready); });
      slot = std::exchange(ready, std::monostate());
      taken_ = position + 1;
    }
    space_.notify_all();
    if (auto* failure = std::get_if<std::exception_ptr>(&slot)) std::rethrow_exception(*failure);
    return std::move(std::get<HashResult>(slot));
  }

 private:
  static constexpr std::size_t WINDOW = 64;
  using Slot = std::variant<std::monostate, HashResult, std::exception_ptr>;

  void work() {
    for (;;) {
      std::size_t position;
      {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] {
          return stopping_ || next_ >= order_.size() || next_ < taken_ + WINDOW;
        });
        if (stopping_ || next_ >= order_.size()) return;
        position = next_++;
      }
      Slot slot;
      try {
        slot = sha256_file(records_[order_[position]].path);
      } catch (...) {
        slot = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        slots_[position % WINDOW] = std::move(slot);
      }
      filled_.notify_all();
    }
  }

  const std::vector<FileRecord>& records_;
  const std::vector<std::size_t>& order_;
  std::mutex mutex_;  // guards the members below
  std::condition_variable filled_;
  std::condition_variable space_;
  std::vector<Slot> slots_;
  std::size_t next_ = 0;   // next position a worker claims
  std::size_t taken_ = 0;  // positions the caller has taken
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
}  // namespace

CandidateHashResult hash_same_size_candidates(std::vector<FileRecord> records,
                                              const ProgressCallback& progress) {
  CandidateHashResult output;
  std::vector<std::size_t> order = same_size_order(records);
  std::unordered_map<std::string_view, std::string> digests;  // path -> last successful digest
  if (!order.empty()) {
    HashPool pool(records, order);
    for (std::size_t position = 0; position < order.size(); ++position) {
      const FileRecord& record = records[order[position]];
      if (progress) progress("hash_started", {{"path", record.path}});
      HashResult result = pool.take(position);
      if (!result.success || !result.sha256) {
        output.errors.push_back(
            {record.path, KIND_HASHING_FAILURE, result.error_message.value_or("hash failed")});
        if (progress) progress("hash_failed", {{"path", record.path}});
        continue;
      }
      digests[record.path] = std::move(*result.sha256);
      ++output.hashed_file_count;
      if (progress) {
        progress("hash_completed",
                 {{"path", record.path}, {"files_hashed", output.hashed_file_count}});
      }
    }
  }
  if (!digests.empty()) {
    for (FileRecord& record : records) {
      auto it = digests.find(record.path);
      if (it != digests.end()) record.sha256 = it->second;
    }
  }
  output.records = std::move(records);
  return output;
}
}  // namespace quillmere
