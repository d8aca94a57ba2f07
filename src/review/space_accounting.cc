/*
 * Works out how many bytes removing the duplicates of each group would free, and which of them
 * free less than their size. space_groups_of reads the recorded groups from JSON, member_paths
 * lists their files, and account_space takes one state per listed path, in that same order. For
 * each group it drops files that changed since the scan, joins links of one file, and subtracts
 * blocks shared with clones. space_kept_by answers the similar question for one file by itself,
 * without comparing it to a scan record.
 */
#include "review/space_accounting.h"

#include <simdjson.h>

#include <map>
#include <utility>

#include "foundation/errors.h"
#include "platform/shared_blocks.h"
#include "reports/report_reader.h"
#include "review/scan_times.h"

namespace quillmere {
namespace {
namespace ondemand = simdjson::ondemand;

// A field's key with its escapes resolved. simdjson's releases spell this call with and without
// the flag that allows replacing invalid escapes (not allowed here), so the call is chosen by
// what the installed release offers.
template <typename Field>
std::string_view unescaped_key_of(Field& field) {
  // The test depends on the template parameter, so the branch for the spelling that the installed
  // release lacks is discarded and need not compile.
  if constexpr (requires { field.unescaped_key(false); }) {
    return field.unescaped_key(false);
  } else {
    return field.unescaped_key();
  }
}

// Lenient reading of a size: a value that is no number, or an integer beyond 64 signed bits, gives
// 0, and a fraction is cut off, so 12.9 becomes 12.
std::int64_t whole_or_zero(ondemand::value value) {
  if (value.type() != ondemand::json_type::number) return 0;
  if (value.get_number_type() == ondemand::number_type::floating_point_number) {
    return static_cast<std::int64_t>(value.get_double());
  }
  std::int64_t whole = 0;
  return value.get_int64().get(whole) == simdjson::SUCCESS ? whole : 0;
}

// What the accounting reads of a member record; other members are passed over unread.
RecordedFile recorded_file(ondemand::value member) {
  RecordedFile file;
  // A member that is no object yields an empty record instead of failing the whole text; having no
  // recorded time, it can never pass unchanged_since_scan.
  if (member.type() != ondemand::json_type::object) return file;
  for (ondemand::field field : member.get_object()) {
    const std::string_view key = unescaped_key_of(field);
    ondemand::value value = field.value();
    const bool is_text = value.type() == ondemand::json_type::string;
    if (key == "path" && is_text) {
      file.path = std::string_view(value.get_string());
    } else if (key == "size_bytes") {
      file.size_bytes = whole_or_zero(value);
    } else if (key == "modified_at" && is_text) {
      file.modified_seconds = parse_scan_timestamp(value.get_string());
    } else if (key == "inode" && value.type() == ondemand::json_type::number) {
      std::uint64_t inode = 0;
      // A negative or fractional inode fails the conversion and stays unset, which drops the inode
      // comparison but not the other checks.
      if (value.get_uint64().get(inode) == simdjson::SUCCESS) file.inode = inode;
    }
  }
  return file;
}

// Whether the file is still the one the scan recorded: same size and inode (when recorded),
// and its modification time within the second the scan keeps.
bool unchanged_since_scan(const RecordedFile& recorded, const FileState& now) {
  // A missing time makes the file count as changed, while a missing inode is merely not compared.
  // This line also guards the dereference of modified_seconds below.
  if (!now.regular || now.size != recorded.size_bytes || !recorded.modified_seconds) return false;
  if (recorded.inode && *recorded.inode != static_cast<std::uint64_t>(now.inode)) return false;
  return modified_as_scanned(static_cast<double>(now.modified_ns) / 1e9,
                             *recorded.modified_seconds);
}

// Inode numbers are unique only within one device, so both must match. Two states that are not
// regular files never count as the same file.
bool same_file(const FileState& a, const FileState& b) {
  return a.regular && b.regular && a.device == b.device && a.inode == b.inode;
}

// The Actual is the likeliest source of a clone's shared blocks.
std::optional<std::string> clone_source(const std::string& actual_path, const FileState& actual) {
  if (!actual.regular || shared_bytes(actual_path).value_or(0) == 0) return std::nullopt;
  return actual_path;
}

// Whether files of a volume may share blocks, asked once per volume.
class SharingVolumes {
 public:
  // The path serves only to ask about a device not met before; later paths on that device get the
  // stored answer.
  bool may_share(const std::string& path, dev_t device) {
    const auto known = known_.find(device);
    if (known != known_.end()) return known->second;
    return known_[device] = volume_may_share_blocks(path);
  }

 private:
  std::map<dev_t, bool> known_;
};

// `states` points at this group's slice: states[0] belongs to the Actual and states[1 + i] to
// duplicates[i]. The slice must hold one state more than there are duplicates.
GroupSpace account_group(const SpaceGroup& group, const FileState* states,
                         SharingVolumes& volumes) {
  GroupSpace space;
  space.group_id = group.group_id;
  const FileState& actual = states[0];
  // The duplicates that are still what the scan saw and are not the Actual itself, gathered by
  // file: links of one file free its size once, and only when no link is left behind.
  std::map<std::pair<dev_t, ino_t>, std::vector<std::size_t>> by_file;
  for (std::size_t i = 0; i < group.duplicates.size(); ++i) {
    const RecordedFile& duplicate = group.duplicates[i];
    const FileState& state = states[1 + i];
    // Added before any check, so files that are gone or changed still count in duplicate_bytes
    // though they add nothing to reclaimable_bytes.
    space.duplicate_bytes += duplicate.size_bytes;
    if (!unchanged_since_scan(duplicate, state)) continue;
    if (same_file(state, actual)) {
      space.shared.push_back({duplicate.path, "hard_link", group.actual.path, state.size});
      continue;
    }
    by_file[{state.device, state.inode}].push_back(i);
  }
  // Walks the duplicates again rather than the map, so that the report follows the group's order
  // and not inode numbers. Each file is settled once, at its first gathered link.
  for (std::size_t i = 0; i < group.duplicates.size(); ++i) {
    const FileState& state = states[1 + i];
    const auto links = by_file.find({state.device, state.inode});
    if (links == by_file.end() || links->second.front() != i) continue;
    const std::vector<std::size_t>& members = links->second;
    const std::string& first = group.duplicates[i].path;
    // With three links on disk and two gathered here, the third keeps the data and nothing is
    // freed. With two links and both gathered, a 100-byte file adds 100 once, and the second link
    // is reported below as sharing all 100.
    if (state.links > members.size()) {
      // Another link, outside the group, keeps the file.
      space.shared.push_back(
          {first, "hard_link",
           members.size() > 1 ? std::optional(group.duplicates[members[1]].path) : std::nullopt,
           state.size});
    } else {
      // A failed query counts as nothing shared. For a 100-byte clone with 30 shared bytes, 70 are
      // reclaimable and 30 are reported as shared.
      const std::int64_t shared =
          volumes.may_share(first, state.device) ? shared_bytes(first).value_or(0) : 0;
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

// The try covers the whole body because simdjson reads lazily: a broken value may throw at any
// conversion or loop step, and each such error becomes the one ValidationError.
std::vector<SpaceGroup> space_groups_of(std::string_view groups_text) try {
  ondemand::parser parser;
  // The parser needs readable padding behind the text, hence the copy. Parser and copy must
  // outlive the document, which reads from both as it goes.
  const simdjson::padded_string padded(groups_text);
  ondemand::document document = parser.iterate(padded);
  std::vector<SpaceGroup> groups;
  for (ondemand::value item : document["groups"].get_array()) {
    if (item.type() != ondemand::json_type::object) continue;
    SpaceGroup group;
    for (ondemand::field field : item.get_object()) {
      const std::string_view key = unescaped_key_of(field);
      ondemand::value value = field.value();
      if (key == "group_id" && value.type() == ondemand::json_type::string) {
        group.group_id = std::string_view(value.get_string());
      } else if (key == "actual") {
        group.actual = recorded_file(value);
      } else if (key == "duplicates" && value.type() == ondemand::json_type::array) {
        for (ondemand::value duplicate : value.get_array()) {
          group.duplicates.push_back(recorded_file(duplicate));
        }
      }
    }
    groups.push_back(std::move(group));
  }
  return groups;
} catch (const simdjson::simdjson_error&) {
  throw ValidationError(INVALID_REPORT_MESSAGE);
}

std::vector<std::string_view> member_paths(const std::vector<SpaceGroup>& groups) {
  std::vector<std::string_view> paths;
  for (const SpaceGroup& group : groups) {
    paths.push_back(group.actual.path);
    for (const RecordedFile& duplicate : group.duplicates) paths.push_back(duplicate.path);
  }
  return paths;
}

std::optional<SharedFile> space_kept_by(const std::string& path, const std::string& actual_path) {
  const FileState state = state_of(path);
  if (!state.regular) return std::nullopt;
  const FileState actual = state_of(actual_path);
  // Further links settle the matter before any block query, since removing one of several names
  // frees nothing.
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
  SharingVolumes volumes;
  // Start of the current group's states. Groups with two and one duplicates use states 0 to 2 and
  // 3 to 4, so `next` runs 0, 3, 5. A list shorter than member_paths would be read past its end.
  std::size_t next = 0;
  for (const SpaceGroup& group : groups) {
    account.groups.push_back(account_group(group, states.data() + next, volumes));
    next += 1 + group.duplicates.size();
    account.duplicate_bytes += account.groups.back().duplicate_bytes;
    account.reclaimable_bytes += account.groups.back().reclaimable_bytes;
  }
  return account;
}
}  // namespace quillmere
