/*
 * Hides the differing field names of struct stat behind common functions and answers questions
 * about paths with stat, lstat and opendir. Failures come back as nullopt or an errno value, and
 * means_absent decides which of them amount to "nothing there". The time functions return
 * references into the status they are given, so that status must outlive them.
 */
#include "platform/file_status.h"

#include <dirent.h>

#include <cerrno>

#include "platform/system_api.h"
#include "platform/system_calls.h"

namespace quillmere {
#if QUILLMERE_DARWIN
const struct timespec& modified_time(const struct stat& status) { return status.st_mtimespec; }
const struct timespec& changed_time(const struct stat& status) { return status.st_ctimespec; }
const struct timespec& accessed_time(const struct stat& status) { return status.st_atimespec; }
#else
const struct timespec& modified_time(const struct stat& status) { return status.st_mtim; }
const struct timespec& changed_time(const struct stat& status) { return status.st_ctim; }
const struct timespec& accessed_time(const struct stat& status) { return status.st_atim; }
#endif

bool is_dataless(const struct stat& status) { return system_calls().is_dataless(status); }

PathIdentity status_identity(const struct stat& status) { return {status.st_dev, status.st_ino}; }

FileIdentity identity_of(const struct stat& status) {
  return {status.st_dev, status.st_ino, status.st_size, nanoseconds_of(modified_time(status)),
          nanoseconds_of(changed_time(status))};
}

std::optional<PathIdentity> path_identity(const std::string& path) {
  struct stat status {};
  // stat follows links, so a link and its target give the same identity.
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return status_identity(status);
}

bool means_absent(int error_number) {
  return error_number == ENOENT || error_number == ENOTDIR || error_number == ELOOP;
}

std::optional<bool> anything_at(const std::string& path) {
  struct stat status {};
  // lstat looks at the final link itself: a link "loop" to itself gives true, while "loop/x" must
  // pass through it, fails with ELOOP and gives false.
  if (::lstat(path.c_str(), &status) == 0) return true;
  if (means_absent(errno)) return false;
  return std::nullopt;
}

int folder_read_error(const std::string& path) {
  // Opening tests the read permission that a mere stat of the folder would not need.
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) return errno;
  ::closedir(folder);
  return 0;
}
}  // namespace quillmere
