#include "detection/file_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "foundation/errors.h"
#include "foundation/paths.h"
#include "platform/crypto.h"
#include "platform/file_reading.h"
#include "platform/file_status.h"

namespace quillmere {
namespace {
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
  modified = seconds_of(time);
  modified_ns = nanoseconds_of(time);
}

// The digest and read buffer of one thread, reused from file to file.
struct Reader {
  Sha256 sha256;
  std::vector<unsigned char> buffer;
};

// Streams the open file into the digest. Returns 0, or the errno of the failed read with its
// error text in `error_text`.
int digest_contents(int fd, const char* path, std::size_t chunk_size, std::int64_t expected_size,
                    const HashObserver& observer, DigestBytes& digest, std::string& error_text) {
  thread_local Reader reader;
  if (reader.buffer.size() < chunk_size) reader.buffer.resize(chunk_size);
  reader.sha256.start();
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
    reader.sha256.add(reader.buffer.data(), static_cast<std::size_t>(count));
    total += count;
    if (observer) observer(HashStep::after_chunk);
    // A short read that ends at the size seen before is the end of the file; asking once more
    // would only return nothing. Had the file grown meanwhile, the second status tells.
    if (static_cast<std::size_t>(count) < chunk_size && total == expected_size) break;
  }
  digest = reader.sha256.finish();
  return 0;
}
}  // namespace

std::string digest_text(const DigestBytes& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string text(digest.size() * 2, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    text[2 * i] = digits[digest[i] >> 4];
    text[2 * i + 1] = digits[digest[i] & 0x0f];
  }
  return text;
}

void hash_into(const char* file, std::size_t chunk_size, const HashObserver& observer,
               HashResult& result, DigestBytes& digest) {
  // The file is opened first and its first status read from the open file: looking a deep path
  // up costs more than the rest of hashing a small file, and a status by path and an open by
  // path would look it up twice. Reading leaves the access time as it was where the system
  // allows: a scan changes nothing of a file, and the time ranks the file to keep.
  int fd = open_untouched(file);
  struct stat before;
  if (fd < 0) {
    // Which phase failed is told as a status by path would: a file that cannot even be
    // examined failed before the hash, one that can but not be opened failed during it.
    int open_error = errno;
    if (::stat(file, &before) != 0) {
      int error = errno;
      fail(result, Phase::first_status, error, os_error_text(error, file));
      return;
    }
    keep_status(before, result.size_before, result.modified_before, result.modified_before_ns);
    fail(result, Phase::read, open_error, os_error_text(open_error, file));
    return;
  }
  // An observer may throw between chunks; the file must not stay open then.
  struct Closer {
    int& fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  if (::fstat(fd, &before) != 0) {
    int error = errno;
    fail(result, Phase::first_status, error, os_error_text(error, file));
    return;
  }
  keep_status(before, result.size_before, result.modified_before, result.modified_before_ns);
  if (observer) observer(HashStep::after_first_status);
  // Reading a file whose content a cloud provider evicted would download it, or fail offline.
  if (is_dataless(before)) {
    result.error_message = DATALESS_FILE_MESSAGE;
    return;
  }

  std::string error_text;
  if (int error = digest_contents(fd, file, chunk_size, *result.size_before, observer, digest, error_text)) {
    fail(result, Phase::read, error, error_text);
    return;
  }
  ::close(std::exchange(fd, -1));
  if (observer) observer(HashStep::before_second_status);

  // By path again: a file removed or replaced while it was read must not pass as unchanged.
  struct stat after;
  if (::stat(file, &after) != 0) {
    int error = errno;
    fail(result, Phase::second_status, error, os_error_text(error, file));
    return;
  }
  keep_status(after, result.size_after, result.modified_after, result.modified_after_ns);

  if (result.size_before != result.size_after || result.modified_before_ns != result.modified_after_ns) {
    result.error_message = "file changed during hash";
    result.changed_during_hash = true;
    return;
  }
  result.success = true;
  if (identity_of(before) == identity_of(after)) result.unchanged_identity = identity_of(after);
}

HashResult sha256_file(const std::string& path, std::size_t chunk_size) {
  return sha256_file(path, chunk_size, HashObserver());
}

HashResult sha256_file(const std::string& path, std::size_t chunk_size,
                       const HashObserver& observer) {
  HashResult result;
  result.path = !path.empty() && path[0] == '~' ? expand_user(path) : path;
  if (chunk_size == 0) chunk_size = HASH_CHUNK_SIZE;
  DigestBytes digest;
  hash_into(result.path.c_str(), chunk_size, observer, result, digest);
  if (result.success) result.sha256 = digest_text(digest);
  return result;
}

std::string hash_file(const std::string& path, std::size_t chunk_size) {
  HashResult result = sha256_file(path, chunk_size);
  if (!result.success || !result.sha256) {
    throw FileSystemError(result.error_number, result.error_message.value_or("hash failed"));
  }
  return *result.sha256;
}

}  // namespace quillmere
