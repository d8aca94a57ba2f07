/*
 * Takes an exclusive flock on a file it opens or creates, and sorts the outcome into the states of
 * FileLock. The lock belongs to the open file in file_, so it lasts as long as that stays open,
 * and replace_content writes through the same descriptor.
 */
#include "platform/file_locks.h"

#include "platform/durable_files.h"
#include "platform/system_api.h"

namespace quillmere {
namespace {
// The answers of a file system that keeps no locks (some network and FUSE volumes).
bool means_unsupported(int error_number) {
  return error_number == ENOLCK || error_number == EOPNOTSUPP || error_number == ENOTSUP ||
         error_number == ENOSYS || error_number == EINVAL;
}
}  // namespace

FileLock::FileLock(const std::string& path, bool wait) {
  file_ = Descriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!file_.valid()) {
    // state_ keeps its initial value, failed.
    error_number_ = errno;
    return;
  }
  int result = 0;
  do {
    result = ::flock(file_.get(), LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    state_ = State::held;
  } else if (errno == EWOULDBLOCK) {
    state_ = State::busy;
  } else if (means_unsupported(errno)) {
    state_ = State::unsupported;
  } else {
    error_number_ = errno;
  }
}

int FileLock::replace_content(std::string_view text) {
  if (::ftruncate(file_.get(), 0) != 0) return errno;
  // Truncating leaves the file offset where it was. Without the seek, a text written after an
  // earlier one of 20 bytes would start at offset 20, behind 20 zero bytes.
  if (::lseek(file_.get(), 0, SEEK_SET) < 0) return errno;
  return write_all(file_.get(), text);
}
}  // namespace quillmere
