// Whether a file is still the one a report record describes, for the vault actions that must not
// act on a file that changed since the scan: a regular file of the recorded size, its
// modification time within the second the scan keeps and, when the scan hashed it, the recorded
// digest read again now (never from the digest cache). The move judges each duplicate this way,
// and each group's Actual once before any of its duplicates leaves.
#pragma once
#include <optional>
#include <string>

#include "foundation/json_writer.h"

namespace quillmere {
// What differs between a file and its report record; the first test that fails names it.
struct RecordMismatch {
  enum class Kind { missing, not_regular, size, invalid_time, time, unhashable, digest };
  Kind kind;
  std::string hashing_error;  // the hashing failure's message, for `unhashable`
};

// Nothing when the file at `path` (symbolic links followed) still is the one `record` describes.
// Throws Error for a record without `size_bytes` or a text `modified_at`, and FileSystemError for
// a status query that fails for another reason than absence.
std::optional<RecordMismatch> mismatch_with_record(const std::string& path, const Json& record);

// The mismatch of a duplicate as the move words it ("source file no longer exists" ...); nothing
// when the file is still the one `record` describes. Throws as mismatch_with_record.
std::optional<std::string> file_differs_from_record(const std::string& path, const Json& record);

// The Actual of one report group, judged once for all of its duplicates: whether it is still the
// file the scan recorded, and its content digest (the recorded one, or, when the scan could not
// hash it, one read now), each read at most once. Not for sharing between threads.
class ActualCheck {
 public:
  // `actual` is the group's "actual" record; it must outlive the check.
  explicit ActualCheck(const Json& actual);

  // Nothing while the Actual is still as scanned, else the reason its duplicates stay: "Actual
  // file changed after scan", or "could not re-hash Actual: <message>". Throws as
  // mismatch_with_record.
  const std::optional<std::string>& changed_reason();

  // The Actual's digest, or nullopt when it is unknown: the scan did not hash it and it cannot
  // be read now. Meaningful once changed_reason() came back empty.
  const std::optional<std::string>& digest();

 private:
  const Json& actual_;
  std::string path_;
  std::optional<std::optional<std::string>> changed_reason_;  // once judged
  std::optional<std::optional<std::string>> digest_;          // once known or tried
};
}  // namespace quillmere
