// Moving the approved duplicates of a scan out of the user's folders into the vault of its
// review folder, VAULT_FOLDER/<classification folder>/<the file's resolved path>, where
// they stay recoverable. Each file is validated again first (the Actual still the file the scan
// recorded, the duplicate the same regular file with the same size, modification time and
// digest, and no content known to differ from the Actual's); a file that fails is skipped,
// never moved. Each moved file gets a restore-map entry and every
// attempt an action-log line (a moved file one more, before it moves); groups of which a file
// moved are marked "moved".
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json_writer.h"
#include "review/record_checks.h"

namespace quillmere {
// The action-log line written just before a file is moved, whose result is the vault path it
// is about to take; the "moved_to_vault" or "move_failed" line follows once the move is done.
inline constexpr const char* MOVE_INTENT_ACTION = "moving_to_vault";

struct MoveOutcome {
  std::vector<Json> moved;    // the restore-map entries created, as appended to the map
  std::vector<Json> skipped;  // {"group_id", "source_path", "reason"}, in the order handled
  // Each moved file that gave back less than its size, as judged just before it moved:
  // {"original_path", "kind" ("hard_link" or "clone"), "with" (a path or null)}.
  std::vector<Json> shared;
};
// {"moved_count", "skipped_count", "moved", "skipped", "shared"}
Json to_json(const MoveOutcome& outcome);

// Moves the files of every "approved" group, in the order of the approval state, holding the
// review folder's lock throughout. Throws before any file is moved the errors of load_report,
// ensure_approval_state and the move's map loader; during the run, an existence or status query
// that fails for another reason than absence, the unique-name step running out of numbers, an
// action-log line or the approval state that cannot be written, and a report record without
// `size_bytes` or a text `modified_at`. A run that ends early writes the restore map and the
// marks of the groups it moved files of before the error propagates, and a long run writes
// them at checkpoints (review/vault_checkpoints.h), so that no moved file is left without its
// entry.
MoveOutcome move_approved_duplicates(const std::string& review_folder);

// Nothing for a duplicate that may be moved, else the reason it may not. The group's Actual
// must still be the file the scan recorded ("Actual file changed after scan", "could not re-hash
// Actual: <message>"), and a duplicate whose recorded digest differs from the Actual's known one
// stays ("content differs from the Actual"). Throws for the run-ending faults above.
std::optional<std::string> validate_duplicate_before_move(const Json& group, const Json& duplicate);

// The restore-map entry a move writes for `duplicate` of the report group `group` once it lies
// at `vault_path`, moved now. Throws Error when the group names no Actual path, or the record
// has no `size_bytes`.
Json moved_entry(const Json& group, const Json& duplicate, const std::string& vault_path);

// Where the duplicate goes before the unique-name step: the review folder as given,
// VAULT_FOLDER, the classification's vault folder, and the duplicate's resolved path
// without its root.
std::string vault_destination(const std::string& review_folder, const Json& group,
                              const Json& duplicate);

// Test seam: called after each file was moved and logged, before the next one is handled.
void set_after_each_move_for_testing(std::function<void()> hook);
}  // namespace quillmere
