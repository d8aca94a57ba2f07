/*
 * Opens, identifies and reads a file through one descriptor, so the identities read_cached
 * compares before and after reading belong to the same open file.
 */
#include "foundation/file_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/errors.h"
#include "platform/file_status.h"

namespace quillmere {
FileIdentity OpenFile::identity() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) throw_os_error(errno, path_);
  return identity_of(info);
}

OpenFile::OpenFile(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A constructor that throws runs no destructor, so close never gets this -1.
  if (fd_ < 0) throw_os_error(errno, path);
}

OpenFile::~OpenFile() { ::close(fd_); }

std::string OpenFile::read_all() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) throw_os_error(errno, path_);
  // Opening a folder read-only succeeds, so it is refused here.
  if (S_ISDIR(info.st_mode)) throw_os_error(EISDIR, path_);
  std::string content;
  if (info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[1 << 16];
  off_t offset = 0;
  for (;;) {
    // pread leaves the descriptor's position alone, so each read_all starts at byte 0.
    const ssize_t got = ::pread(fd_, chunk, sizeof chunk, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw_os_error(errno, path_);
    }
    if (got == 0) break;
    content.append(chunk, static_cast<std::size_t>(got));
    offset += got;
  }
  return content;
}

std::string read_text_file(const std::string& path) { return OpenFile(path).read_all(); }

}  // namespace quillmere
