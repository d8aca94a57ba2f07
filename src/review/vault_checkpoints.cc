/*
 * Spaces out the writes of a restore map during a run, and keeps the status of groups in step with
 * what became of their files. RestoreMapCheckpoints counts changes and calls the given writer when
 * checkpoint_due agrees. The mark functions share one locked read and save of the approval state.
 * groups_whose_entries_all_have reads a restore map and tells which groups have reached a status
 * as a whole.
 */
#include "review/vault_checkpoints.h"

#include <unordered_map>
#include <utility>

#include "foundation/clock.h"
#include "review/approvals.h"
#include "foundation/large_json.h"
#include "review/review_lock.h"

namespace quillmere {
bool checkpoint_due(std::int64_t unwritten_changes, std::chrono::steady_clock::duration since_last,
                    std::chrono::steady_clock::duration last_cost) {
  if (unwritten_changes <= 0) return false;
  // The wait grows with the cost of the last write, so slow writes do not take over the run. This
  // holds even when the count or the interval below is already reached.
  if (since_last < CHECKPOINT_COST_FACTOR * last_cost) return false;
  return unwritten_changes >= CHECKPOINT_ENTRIES || since_last >= CHECKPOINT_INTERVAL;
}

RestoreMapCheckpoints::RestoreMapCheckpoints(std::function<void()> write)
    : write_(std::move(write)), last_end_(std::chrono::steady_clock::now()) {}

void RestoreMapCheckpoints::entry_changed() {
  ++unwritten_;
  if (checkpoint_due(unwritten_, std::chrono::steady_clock::now() - last_end_, last_cost_)) {
    write_now();
  }
}

// The count is cleared only after write_ returns. If it throws, the changes still count as
// unwritten and a later call tries again.
void RestoreMapCheckpoints::write_now() {
  const auto start = std::chrono::steady_clock::now();
  write_();
  unwritten_ = 0;
  last_end_ = std::chrono::steady_clock::now();
  last_cost_ = last_end_ - start;
}

void RestoreMapCheckpoints::write_unwritten_quietly() noexcept {
  if (unwritten_ == 0) return;
  try {
    write_now();
  } catch (...) {  // the error that ended the run is reported instead
  }
}

namespace {
// One read and one save of the state for all groups; `set_keys` changes one group's entry.
template <typename SetKeys>
void mark_groups(const std::string& review_folder, const std::vector<std::string>& group_ids,
                 SetKeys set_keys) {
  // No groups means no lock and no save.
  if (group_ids.empty()) return;
  // Held from the read through the save, so that no other holder of this lock can change the state
  // in between and have its change overwritten.
  ReviewFolderLock lock(review_folder);
  Json state = ensure_approval_state(review_folder);
  const std::string now = isoformat(now_local());
  MemberIndex entries(state["groups"]);  // a new id goes to the end, a known one keeps its place
  for (std::size_t k = 0; k < group_ids.size(); ++k) {
    Json& entry = entries[group_ids[k]];
    // Anything but an object is replaced, since set_keys stores named members in it. An existing
    // object keeps its other members: a restored group still has its moved_at.
    if (!entry.is_object()) entry = Json::object();
    set_keys(entry, k, now);
  }
  save_approval_state(review_folder, state);
}
}  // namespace

void mark_groups_moved(const std::string& review_folder, const std::vector<MovedGroup>& groups) {
  std::vector<std::string> ids;
  ids.reserve(groups.size());
  for (const MovedGroup& group : groups) ids.push_back(group.group_id);
  // `ids` was filled in the order of `groups`, so `k` picks the paths of the same group.
  mark_groups(review_folder, ids, [&](Json& entry, std::size_t k, const std::string& now) {
    entry["status"] = MOVED;
    entry["moved_at"] = now;
    entry["moved_duplicate_paths"] = groups[k].moved_paths;
  });
}

void mark_groups_restored(const std::string& review_folder,
                          const std::vector<std::string>& group_ids) {
  mark_groups(review_folder, group_ids, [](Json& entry, std::size_t, const std::string& now) {
    entry["status"] = RESTORED;
    entry["restored_at"] = now;
  });
}

void mark_groups_purged(const std::string& review_folder,
                        const std::vector<std::string>& group_ids) {
  mark_groups(review_folder, group_ids, [](Json& entry, std::size_t, const std::string& now) {
    entry["status"] = PURGED;
    entry["purged_at"] = now;
  });
}

namespace {
// The pointer leads into `entry` and is valid only while that JSON stays unchanged; nullptr means
// the member is absent or no text.
const std::string* text_of(const Json& entry, const char* name) {
  auto member = entry.find(name);
  if (member == entry.end() || !member->is_string()) return nullptr;
  return &member->get_ref<const std::string&>();
}
}  // namespace

// The first pass finds the newest entry per group and file, the second judges only those. If file
// a of g1 has an entry "restored" and a later one "moved", g1 qualifies for "moved" and not for
// "restored". Results follow the order in which groups first appear among the judged entries.
std::vector<std::string> groups_whose_entries_all_have(const Json& map, const std::string& status) {
  std::vector<std::string> order;
  auto entries = map.find("entries");
  if (entries == map.end() || !entries->is_array()) return order;
  // A file moved again after its restore has a newer entry; the older one is history and does
  // not keep its group from the status its files now have.
  std::unordered_map<std::string, std::size_t> latest;
  auto file_key = [](const std::string& group_id, const std::string& original) {
    // The zero character keeps the parts apart: "g1" with "2/a" and "g12" with "/a" would
    // otherwise make the same key.
    return group_id + '\0' + original;
  };
  for (std::size_t k = 0; k < entries->size(); ++k) {
    const Json& entry = (*entries)[k];
    if (!entry.is_object()) continue;
    const std::string* group_id = text_of(entry, "group_id");
    const std::string* original = text_of(entry, "original_path");
    if (group_id && original) latest[file_key(*group_id, *original)] = k;
  }
  std::unordered_map<std::string, bool> all_have;
  for (std::size_t k = 0; k < entries->size(); ++k) {
    const Json& entry = (*entries)[k];
    if (!entry.is_object()) continue;
    const std::string* group_id = text_of(entry, "group_id");
    if (group_id == nullptr || group_id->empty()) continue;
    const std::string* original = text_of(entry, "original_path");
    // An entry without an original path cannot be superseded and is judged as it stands. The
    // lookup succeeds because the first pass stored each such pair.
    if (original && latest.at(file_key(*group_id, *original)) != k) continue;
    const std::string* entry_status = text_of(entry, "status");
    const bool has = entry_status != nullptr && *entry_status == status;
    // The first judged entry sets the group's result; later ones can only turn it false, so one
    // missing or different status rules the group out.
    auto [it, first] = all_have.try_emplace(*group_id, has);
    if (first) {
      order.push_back(*group_id);
    } else if (!has) {
      it->second = false;
    }
  }
  std::vector<std::string> qualifying;
  for (const std::string& id : order) {
    if (all_have[id]) qualifying.push_back(id);
  }
  return qualifying;
}
}  // namespace quillmere
