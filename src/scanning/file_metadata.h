// The metadata of one regular file as a FileRecord. Only metadata is read: the file is never
// opened here.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "foundation/records.h"

namespace quillmere {
inline constexpr const char* NO_EXTENSION = "[no extension]";

// The name's suffix in lower case (full Unicode case mapping) without its dot; empty when the
// name has no suffix.
std::string lower_suffix(std::string_view name);
// lower_suffix, or "[no extension]" when that is empty.
std::string record_extension(std::string_view name);

// The texts of file times converted lately: files saved together share their seconds, so a walk
// converts most times only once. One per walk, so that a change of the local zone reaches the
// next walk; not thread-safe.
class FileTimeTexts {
 public:
  // isoformat of the second in the local zone, with the offset in force then.
  const std::string& text(std::int64_t seconds);

 private:
  struct Converted {
    std::int64_t seconds = 0;
    std::string text;  // empty while the slot is unused
  };
  std::vector<Converted> recent_;  // indexed by a hash of the second; sized at first use
};

// Size, times and inode of the file the path leads to (links followed), is_symlink of the path
// itself. Examines the path itself first and follows it only when it is a link. Throws
// FileSystemError with the system error text when an examination fails.
FileRecord collect_file_metadata(const std::string& path);
// The same for the entry `name` of the open folder `folder_fd`, whose normalized path is `path`
// (its last component is the entry's name): the examinations start from the folder instead of
// looking up every component of the path. The time texts come from `times`.
FileRecord collect_file_metadata_at(int folder_fd, const char* name, const std::string& path,
                                    FileTimeTexts& times);
}  // namespace quillmere
