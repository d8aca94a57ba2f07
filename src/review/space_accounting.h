// How much disk space moving a group's duplicates out of their volume and purging them would
// really give back. A duplicate that is a hard link of the Actual frees nothing; links of one
// file free its size once, and only when every link of it is among the duplicates; a clone
// frees only the blocks it does not share. Judged from the files as they are now: a file that
// is gone or changed since the scan frees nothing.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "review/member_states.h"

namespace quillmere {
// What the scan recorded of one group member.
struct RecordedFile {
  std::string path;
  std::int64_t size_bytes = 0;
  std::optional<double> modified_seconds;  // nullopt when the record's time cannot be read
  std::optional<std::uint64_t> inode;
};

struct SpaceGroup {
  std::string group_id;
  RecordedFile actual;
  std::vector<RecordedFile> duplicates;
};

// The groups of the text {"groups": [...]} as the scan store serves it, in its order. Members
// the accounting does not need are never built. Throws ValidationError for text that is not
// such an object.
std::vector<SpaceGroup> space_groups_of(std::string_view groups_text);

// The paths of every group's Actual and duplicates, in group order and within a group the Actual
// first: the order of the states account_space takes. The views point into `groups`.
std::vector<std::string_view> member_paths(const std::vector<SpaceGroup>& groups);

struct SharedFile {
  std::string path;
  std::string kind;                 // "hard_link" or "clone"
  std::optional<std::string> with;  // nullopt when the other file lies outside the group
  std::int64_t shared_bytes = 0;    // of its size, what stays on disk after it is purged
};

struct GroupSpace {
  std::string group_id;
  std::int64_t duplicate_bytes = 0;    // the duplicates' recorded sizes
  std::int64_t reclaimable_bytes = 0;  // what moving and purging them would give back
  std::vector<SharedFile> shared;      // each duplicate that frees less than its size
};

struct SpaceAccount {
  std::int64_t duplicate_bytes = 0;
  std::int64_t reclaimable_bytes = 0;
  std::vector<GroupSpace> groups;
};

// Why removing the regular file at `path` alone would give back less than its size: another
// link keeps it ("hard_link", with `actual_path` when that is the same file), or it shares
// blocks ("clone", with `actual_path` when the Actual shares blocks too). nullopt otherwise.
std::optional<SharedFile> space_kept_by(const std::string& path, const std::string& actual_path);

// The account of `groups` from the states of their member_paths; asks the file system for
// shared blocks of each duplicate that would free space.
SpaceAccount account_space(const std::vector<SpaceGroup>& groups,
                           const std::vector<FileState>& states);
}  // namespace quillmere
