// Copying a file with what describes it, for a move to another volume: on macOS everything the
// system keeps with a file (extended attributes with Finder tags and the quarantine mark,
// resource fork, access control list, flags, permission bits and times); elsewhere the content,
// the user's extended attributes ("user." names), the permission bits and the access and
// modification times.
#pragma once
#include <cstdint>

struct stat;

namespace quillmere {
struct CopyOutcome {
  int error = 0;                // 0, or the errno of the failure
  bool failed_reading = false;  // whether the failure was the source's (else the copy's)
  std::int64_t copied = 0;      // content bytes written to the copy
};

// Copies from `source` (a regular file open for reading at its start) into `copy` (a new empty
// file open for writing); `source_status` is the source's status before the copy. Stops at the
// first failure. The copy is neither flushed nor closed.
CopyOutcome copy_file_with_metadata(int source, int copy, const struct stat& source_status);
}  // namespace quillmere
