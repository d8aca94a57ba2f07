// The bookkeeping of a running vault move, restore or purge: when its restore map is written,
// and the group statuses it sets in the approval state in one save.
//
// A run changes files one by one while the map that records them lives in memory, so the map is
// written at checkpoints: once 200 entries changed since the last write, or 2 seconds passed
// with changes unwritten, whichever comes first; a crash then loses at most that window. Each
// checkpoint writes the whole map, so a write may not start before three times its last cost
// has passed: for maps below about 100,000 entries that never delays a checkpoint beyond the
// two limits, and for larger ones it keeps writing under a quarter of the run, so the run stays
// linear in the number of files.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/json_writer.h"

namespace quillmere {
inline constexpr std::int64_t CHECKPOINT_ENTRIES = 200;
inline constexpr std::chrono::milliseconds CHECKPOINT_INTERVAL{2000};
inline constexpr std::int64_t CHECKPOINT_COST_FACTOR = 3;

// Whether a checkpoint is due, given the changes not yet written, the time since the last write
// ended and what that write cost.
bool checkpoint_due(std::int64_t unwritten_changes, std::chrono::steady_clock::duration since_last,
                    std::chrono::steady_clock::duration last_cost);

class RestoreMapCheckpoints {
 public:
  // `write` writes the map (and whatever must follow it); it is the only thing called.
  explicit RestoreMapCheckpoints(std::function<void()> write);

  // Counts one changed entry and writes when a checkpoint is due. Throws what `write` throws.
  void entry_changed();
  // Counts a change that must reach the disk with the next write but does not call for one.
  void note_unwritten() { ++unwritten_; }
  // Writes now, changed or not (the end of a run).
  void write_now();
  // Writes only when changes are unwritten (a run ending early). Never throws: it runs while
  // another error is on its way to the caller, and that error is the one to report.
  void write_unwritten_quietly() noexcept;

 private:
  std::function<void()> write_;
  std::int64_t unwritten_ = 0;
  std::chrono::steady_clock::time_point last_end_;
  std::chrono::steady_clock::duration last_cost_{};
};

// The group statuses of one run, set in a single read and save of the approval state under the
// review folder's lock. Each group's entry is changed exactly as mark_group_moved,
// mark_group_restored and mark_group_purged (review/approvals.h) change it, and an empty list
// touches nothing. Throws the errors of ensure_approval_state and save_approval_state.
struct MovedGroup {
  std::string group_id;
  std::vector<std::string> moved_paths;  // in the order they were moved
};
void mark_groups_moved(const std::string& review_folder, const std::vector<MovedGroup>& groups);
void mark_groups_restored(const std::string& review_folder,
                          const std::vector<std::string>& group_ids);
void mark_groups_purged(const std::string& review_folder,
                        const std::vector<std::string>& group_ids);

// The restore's and the purge's group rule: the distinct non-empty `group_id`s of the map's
// entries (in order of first appearance) all of whose entries have `status` equal to `status`.
// Of several entries for one file (same group and `original_path`: moved again after a restore)
// only the latest counts; the earlier ones are history.
std::vector<std::string> groups_whose_entries_all_have(const Json& map, const std::string& status);
}  // namespace quillmere
