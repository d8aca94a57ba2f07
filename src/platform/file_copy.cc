/*
 * Copies an open file into another open file together with its metadata, reporting the first
 * failure in a CopyOutcome. On macOS one fcopyfile call does it all. Elsewhere copy_everything
 * goes through content, user attributes, permission bits and times in that order, and each step
 * runs only if those before it succeeded. The helpers record in the shared outcome both the errno
 * and whether reading the source was at fault.
 */
#include "platform/file_copy.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/durable_files.h"
#include "platform/file_status.h"
#include "platform/system_api.h"

namespace quillmere {
namespace {
#if QUILLMERE_DARWIN
CopyOutcome copy_everything(int source, int copy, const struct stat&) {
  CopyOutcome outcome;
  if (::fcopyfile(source, copy, nullptr, COPYFILE_ALL) != 0) {
    outcome.error = errno;
    return outcome;
  }
  struct stat copied {};
  if (::fstat(copy, &copied) != 0) {
    outcome.error = errno;
    return outcome;
  }
  // The copy began empty, so its size now is the number of content bytes written.
  outcome.copied = copied.st_size;
  return outcome;
}
#else
constexpr std::size_t COPY_CHUNK_SIZE = 1 << 20;
constexpr std::string_view USER_ATTRIBUTE_PREFIX = "user.";

void copy_content(int source, int copy, CopyOutcome& outcome) {
  std::vector<char> chunk(COPY_CHUNK_SIZE);
  for (;;) {
    const ssize_t got = ::read(source, chunk.data(), chunk.size());
    if (got < 0) {
      // A signal arrived before any byte was read, so nothing is lost by asking again.
      if (errno == EINTR) continue;
      outcome.error = errno;
      outcome.failed_reading = true;
      return;
    }
    if (got == 0) return;
    const std::string_view bytes_read(chunk.data(), static_cast<std::size_t>(got));
    if (int error = write_all(copy, bytes_read)) {
      outcome.error = error;
      return;
    }
    // Counted only after the whole chunk is written; a chunk that fails midway adds nothing.
    outcome.copied += got;
  }
}

// Reads a list or a value whose size may change between asking for it and reading it.
template <typename Read>
int read_sized(std::string& into, Read read) {
  for (;;) {
    // Asking with size 0 returns the size needed without storing anything.
    const ssize_t size = read(nullptr, 0);
    if (size < 0) return errno;
    into.resize(static_cast<std::size_t>(size));
    const ssize_t got = read(into.data(), into.size());
    if (got >= 0) {
      into.resize(static_cast<std::size_t>(got));
      return 0;
    }
    // ERANGE means the data outgrew the buffer between the two calls, so the size is asked for
    // again.
    if (errno != ERANGE) return errno;
  }
}

// Only the user's names: the others belong to the system (security labels, access control
// lists) or to the file system the source lies on.
void copy_user_attributes(int source, int copy, CopyOutcome& outcome) {
  std::string names;
  int error = read_sized(names, [&](char* list, std::size_t size) {
    return ::flistxattr(source, list, size);
  });
  if (error == ENOTSUP) return;  // the source's file system keeps none
  if (error != 0) {
    outcome.error = error;
    outcome.failed_reading = true;
    return;
  }
  for (std::size_t start = 0; start < names.size();) {
    // The list holds names that each end in a NUL. For "user.a" and "security.b" `start` goes from
    // 0 to 7 to 18, the end of the list, and only the first name passes the prefix test.
    const std::string name = names.c_str() + start;
    start += name.size() + 1;
    if (name.rfind(USER_ATTRIBUTE_PREFIX, 0) != 0) continue;
    std::string value;
    error = read_sized(value, [&](char* buffer, std::size_t size) {
      return ::fgetxattr(source, name.c_str(), buffer, size);
    });
    if (error == ENODATA) continue;  // removed since the list was read
    if (error != 0) {
      outcome.error = error;
      outcome.failed_reading = true;
      return;
    }
    if (::fsetxattr(copy, name.c_str(), value.data(), value.size(), 0) != 0) {
      outcome.error = errno;
      return;
    }
  }
}

CopyOutcome copy_everything(int source, int copy, const struct stat& source_status) {
  CopyOutcome outcome;
  copy_content(source, copy, outcome);
  if (outcome.error == 0) copy_user_attributes(source, copy, outcome);
  if (outcome.error != 0) return outcome;
  // Follows the content and attributes because a read-only mode would bar an ordinary user from
  // setting user attributes, and writing can clear set-user-ID bits. The mask drops the file type:
  // 0100640 becomes 0640.
  if (::fchmod(copy, source_status.st_mode & 07777) != 0) {
    outcome.error = errno;
    return outcome;
  }
  // Last: every earlier step may stamp the copy's times.
  const struct timespec times[2] = {accessed_time(source_status), modified_time(source_status)};
  if (::futimens(copy, times) != 0) outcome.error = errno;
  return outcome;
}
#endif
}  // namespace

CopyOutcome copy_file_with_metadata(int source, int copy, const struct stat& source_status) {
  return copy_everything(source, copy, source_status);
}
}  // namespace quillmere
