#include "review/space_accounting.h"

#include <sys/stat.h>

#include <cmath>
#include <map>
#include <utility>

#include "foundation/errors.h"
#include "platform/file_status.h"
#include "platform/shared_blocks.h"
#include "review/large_json.h"
#include "review/vault_move.h"

namespace quillmere {
namespace {
bool is_recorded_member(const std::string& key) {
  return key == "path" || key == "size_bytes" || key == "modified_at" || key == "inode";
}

// Keeps the group id, and of the Actual and the duplicates only what the accounting reads.
bool kept_member(std::size_t depth, const std::vector<std::string>& keys) {
  if (depth < 3 || keys[1] != "groups") return true;
  if (depth == 3) return keys[3] == "group_id" || keys[3] == "actual" || keys[3] == "duplicates";
  if (depth == 4 && keys[3] == "actual") return is_recorded_member(keys[4]);
  if (depth == 5 && keys[3] == "duplicates") return is_recorded_member(keys[5]);
  return true;
}

std::int64_t whole_or_zero(const Json& object, const char* key) {
  const auto value = object.find(key);
  if (value == object.end() || !value->is_number()) return 0;
  return value->is_number_float() ? static_cast<std::int64_t>(value->get<double>())
                                  : value->get<std::int64_t>();
}

RecordedFile recorded_file(const Json& member) {
  RecordedFile file;
  if (!member.is_object()) return file;
  if (const auto path = member.find("path"); path != member.end() && path->is_string()) {
    file.path = path->get<std::string>();
  }
  file.size_bytes = whole_or_zero(member, "size_bytes");
  if (const auto time = member.find("modified_at"); time != member.end() && time->is_string()) {
    file.modified_seconds = parse_scan_timestamp(time->get<std::string>());
  }
  const auto inode = member.find("inode");
  if (inode != member.end() && inode->is_number_integer()) {
    file.inode = inode->get<std::uint64_t>();
  }
  return file;
}

FileState state_of(const std::string& path) {
  struct stat status {};
  FileState state;
  if (path.empty() || ::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return state;
  }
  const PathIdentity identity = status_identity(status);
  state.regular = true;
  state.device = identity.device;
  state.inode = identity.inode;
  state.links = static_cast<std::uint64_t>(status.st_nlink);
  state.size = status.st_size;
  state.modified_ns = nanoseconds_of(modified_time(status));
  state.changed_ns = nanoseconds_of(changed_time(status));
  return state;
}

// Whether the file is still the one the scan recorded: same size and inode (when recorded),
// and its modification time within the second the scan keeps.
bool unchanged_since_scan(const RecordedFile& recorded, const FileState& now) {
  if (!now.regular || now.size != recorded.size_bytes || !recorded.modified_seconds) return false;
  if (recorded.inode && *recorded.inode != static_cast<std::uint64_t>(now.inode)) return false;
  return std::fabs(static_cast<double>(now.modified_ns) / 1e9 - *recorded.modified_seconds) <= 1.0;
}

bool same_file(const FileState& a, const FileState& b) {
  return a.regular && b.regular && a.device == b.device && a.inode == b.inode;
}

// The Actual is the likeliest source of a clone's shared blocks.
std::optional<std::string> clone_source(const std::string& actual_path, const FileState& actual) {
  if (!actual.regular || shared_bytes(actual_path).value_or(0) == 0) return std::nullopt;
  return actual_path;
}

GroupSpace account_group(const SpaceGroup& group, const FileState* states) {
  GroupSpace space;
  space.group_id = group.group_id;
  const FileState& actual = states[0];
  // The duplicates that are still what the scan saw and are not the Actual itself, gathered by
  // file: links of one file free its size once, and only when no link is left behind.
  std::map<std::pair<dev_t, ino_t>, std::vector<std::size_t>> by_file;
  for (std::size_t i = 0; i < group.duplicates.size(); ++i) {
    const RecordedFile& duplicate = group.duplicates[i];
    const FileState& state = states[1 + i];
    space.duplicate_bytes += duplicate.size_bytes;
    if (!unchanged_since_scan(duplicate, state)) continue;
    if (same_file(state, actual)) {
      space.shared.push_back({duplicate.path, "hard_link", group.actual.path, state.size});
      continue;
    }
    by_file[{state.device, state.inode}].push_back(i);
  }
  for (std::size_t i = 0; i < group.duplicates.size(); ++i) {
    const FileState& state = states[1 + i];
    const auto links = by_file.find({state.device, state.inode});
    if (links == by_file.end() || links->second.front() != i) continue;
    const std::vector<std::size_t>& members = links->second;
    const std::string& first = group.duplicates[i].path;
    if (state.links > members.size()) {
      // Another link, outside the group, keeps the file.
      space.shared.push_back(
          {first, "hard_link",
           members.size() > 1 ? std::optional(group.duplicates[members[1]].path) : std::nullopt,
           state.size});
    } else {
      const std::int64_t shared = shared_bytes(first).value_or(0);
      space.reclaimable_bytes += state.size - shared;
      if (shared > 0) {
        space.shared.push_back({first, "clone", clone_source(group.actual.path, actual), shared});
      }
    }
    for (std::size_t k = 1; k < members.size(); ++k) {
      space.shared.push_back({group.duplicates[members[k]].path, "hard_link", first, state.size});
    }
  }
  return space;
}
}  // namespace

std::vector<SpaceGroup> space_groups_of(std::string_view groups_text) {
  const Json document = parse_large_json(groups_text, kept_member);
  const auto list = document.is_object() ? document.find("groups") : document.end();
  if (!document.is_object() || list == document.end() || !list->is_array()) {
    throw ValidationError("Invalid Quillmere report format.");
  }
  std::vector<SpaceGroup> groups;
  groups.reserve(list->size());
  for (const Json& item : *list) {
    if (!item.is_object()) continue;
    SpaceGroup group;
    if (const auto id = item.find("group_id"); id != item.end() && id->is_string()) {
      group.group_id = id->get<std::string>();
    }
    if (const auto actual = item.find("actual"); actual != item.end()) {
      group.actual = recorded_file(*actual);
    }
    if (const auto duplicates = item.find("duplicates");
        duplicates != item.end() && duplicates->is_array()) {
      for (const Json& duplicate : *duplicates) {
        group.duplicates.push_back(recorded_file(duplicate));
      }
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

std::vector<FileState> read_states(const std::vector<SpaceGroup>& groups) {
  std::vector<FileState> states;
  for (const SpaceGroup& group : groups) {
    states.push_back(state_of(group.actual.path));
    for (const RecordedFile& duplicate : group.duplicates) {
      states.push_back(state_of(duplicate.path));
    }
  }
  return states;
}

std::optional<SharedFile> space_kept_by(const std::string& path, const std::string& actual_path) {
  const FileState state = state_of(path);
  if (!state.regular) return std::nullopt;
  const FileState actual = state_of(actual_path);
  if (state.links > 1) {
    return SharedFile{path, "hard_link",
                      same_file(state, actual) ? std::optional(actual_path) : std::nullopt,
                      state.size};
  }
  const std::int64_t shared = shared_bytes(path).value_or(0);
  if (shared == 0) return std::nullopt;
  return SharedFile{path, "clone", clone_source(actual_path, actual), shared};
}

SpaceAccount account_space(const std::vector<SpaceGroup>& groups,
                           const std::vector<FileState>& states) {
  SpaceAccount account;
  account.groups.reserve(groups.size());
  std::size_t next = 0;
  for (const SpaceGroup& group : groups) {
    account.groups.push_back(account_group(group, states.data() + next));
    next += 1 + group.duplicates.size();
    account.duplicate_bytes += account.groups.back().duplicate_bytes;
    account.reclaimable_bytes += account.groups.back().reclaimable_bytes;
  }
  return account;
}
}  // namespace quillmere
