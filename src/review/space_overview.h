// The small summary of one scan the dashboard draws its bars from: what its duplicates would give
// back, by file type and by folder. The file type of a group is told by the extension of its
// Actual; the folders are those below the scanned folders that hold the duplicates, each listed
// as deep as it still says something its sub-folders do not.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "review/space_accounting.h"

namespace quillmere {
struct FileType {
  const char* label;       // "Images"
  const char* key;         // "images": the results page's filter value
  const char* extensions;  // lower case, separated by single blanks; empty for "Other"
};

// Every kind in the order the pages list them; "Other" last takes every other extension.
extern const std::vector<FileType> FILE_TYPES;

// The kind of the file at `path`: "Images" for "/a/IMG_1.JPG"; "Other" for a name without
// extension (a name whose only "." is its first or last character has none).
const FileType& file_type_of_path(std::string_view path);

// The folders listed by bytes.
inline constexpr std::size_t TOP_FOLDER_COUNT = 8;

struct TypeSpace {
  std::string type;  // a FILE_TYPES label
  std::int64_t bytes = 0;
  std::int64_t groups = 0;
};

struct FolderSpace {
  std::string folder;
  double bytes = 0;  // a duplicate counts in proportion to what its group gives back
  std::int64_t groups = 0;
};

struct SpaceOverview {
  std::int64_t reclaimable_bytes = 0;
  std::int64_t duplicate_bytes = 0;
  std::int64_t groups = 0;
  std::vector<TypeSpace> by_type;      // kinds that give back bytes, largest first
  std::vector<FolderSpace> by_folder;  // at most TOP_FOLDER_COUNT, largest first
};

// The overview of `groups` with `account`, their account_space, one group each in the same
// order; `scan_folders` are the folders the scan was asked for.
SpaceOverview space_overview(const std::vector<SpaceGroup>& groups, const SpaceAccount& account,
                             const std::vector<std::string>& scan_folders);
}  // namespace quillmere
