// The permanent purge: the only operation that deletes user data. After the user typed the
// confirmation phrase, every file the restore map lists as in the vault is deleted for good
// (not to the trash) while its Actual still holds the same content, and the vault folders that
// became empty are removed. Nothing outside the review folder's VAULT_FOLDER is ever deleted:
// each path is resolved and tested for lying inside the resolved vault, and the deletion itself
// walks down from the vault folder without following any symbolic link, so a folder swapped for
// a link meanwhile cannot lead it out.
#pragma once
#include <string>
#include <vector>

#include "foundation/json_writer.h"

namespace quillmere {
// The action-log line written just before a vault file is deleted; the "purged_from_vault" or
// "purge_failed" line follows.
inline constexpr const char* PURGE_INTENT_ACTION = "purging_from_vault";
inline constexpr const char* PURGE_INTENT_RESULT = "about to be permanently removed";

// The skip of a vault file whose Actual is gone or no longer holds its content: deleting it
// could destroy the last copy, so it stays in the vault for a restore.
inline constexpr const char* PURGE_ACTUAL_CHANGED_REASON =
    "Actual file is missing or changed; restore this file instead";

struct PurgeOutcome {
  std::vector<Json> purged;   // copies of the entries purged, after their update
  std::vector<Json> skipped;  // {"group_id", "original_path", "vault_path", "reason"}
};
// {"purged_count", "skipped_count", "purged", "skipped"}
Json to_json(const PurgeOutcome& outcome);

// Deletes the vault file of every "moved" entry in map order, holding the review folder's lock.
// A `confirmation_phrase` other than exactly PURGE_CONFIRMATION_PHRASE is a ValidationError
// before anything is read, written or logged. Skips with "vault path is outside Quillmere
// Vault", "vault file is missing", "vault path is not a regular file" or "purge failed:
// <error>", and with PURGE_ACTUAL_CHANGED_REASON when the entry's `actual_path` no longer holds
// its `sha256` (read now, never from the digest cache; for an entry without one, the vault
// file's own digest read now). Throws the purge loader's errors before anything is touched;
// during the run, for a "moved" entry without a text `vault_path`, a query that fails for another
// reason than absence, or an action-log line that cannot be written (the map is written first,
// so every deleted file's entry says "purged"); when writing the map; and afterwards the errors
// of marking groups.
// The folders a deletion leaves empty are removed up to, not including, the vault folder; a
// folder that will not go ends that clean-up silently.
PurgeOutcome purge_moved_vault_files(const std::string& review_folder,
                                     const std::string& confirmation_phrase);
}  // namespace quillmere
