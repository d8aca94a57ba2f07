// Undoing vault moves: every file the restore map lists as still in the vault goes back to the
// path it was moved from, creating missing folders on the way and never replacing anything
// that now stands there. Restored entries are updated in the map; groups whose files are all
// back are marked "restored". A restore always covers the whole review folder.
#pragma once
#include <string>
#include <vector>

#include "foundation/json_writer.h"

namespace quillmere {
struct RestoreOutcome {
  std::vector<Json> restored;  // copies of the entries restored, after their update
  std::vector<Json> skipped;   // {"group_id", "original_path", "vault_path", "reason"}
};
// {"restored_count", "skipped_count", "restored", "skipped"}
Json to_json(const RestoreOutcome& outcome);

// Restores every "moved" entry in map order, holding the review folder's lock throughout. An
// entry is skipped with "original path already exists" when anything at all stands at its
// original path (a dangling symbolic link too, and an entry that appears just before the
// rename), with "vault file is missing", or with "restore failed: <error>". Throws the restore
// loader's errors before any file is touched; during the run, for a "moved" entry without a
// text `original_path` or `vault_path`, an existence query that fails for another reason than
// absence, or an action-log line that cannot be written (the map is written first, so every
// file restored keeps its updated entry); when writing the map (a missing RESTORE_MAP_FOLDER);
// and afterwards the errors of marking the groups.
RestoreOutcome restore_moved_files(const std::string& review_folder);
}  // namespace quillmere
