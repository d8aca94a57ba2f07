// Bringing the records of a review folder back in line with its disk after a move, restore or
// purge that never ended (the process killed, a crash, a power cut). Such a run leaves the
// restore map behind the disk by up to one checkpoint (review/vault_checkpoints.h), but names
// every file in the action log before it moves or deletes it. The recovery reads the map, the
// log and the disk and records what had already happened:
// - a vault file that a "moving_to_vault" line names and that no "moved" entry holds gets the
//   entry the move would have written, from the report's group and record, when it is still the
//   file the scan recorded and nothing stands at its original path;
// - a "moved" entry whose vault file is gone and whose original path holds the file the scan
//   recorded again is marked "restored";
// - a "moved" entry whose vault file is gone after a "purging_from_vault" line named it is
//   marked "purged", unless a "purge_failed" line for it followed, or its content stands at
//   its original path (then it may be marked "restored" as above, or stays "moved").
// Each mended entry gets one action-log line ("move_recovered", "restore_recovered",
// "purge_recovered"), then the map is written whole and atomically, then the groups of the
// mended entries are marked as the run would have marked them. It never moves or deletes a file,
// so running it again, also after a crash of its own, finds only what is still to do.
#pragma once
#include <cstdint>
#include <string>

namespace quillmere {
inline constexpr const char* MOVE_RECOVERED_ACTION = "move_recovered";
inline constexpr const char* RESTORE_RECOVERED_ACTION = "restore_recovered";
inline constexpr const char* PURGE_RECOVERED_ACTION = "purge_recovered";

struct RecoveryOutcome {
  std::int64_t moves_recorded = 0;
  std::int64_t restores_recorded = 0;
  std::int64_t purges_recorded = 0;
  std::int64_t total() const { return moves_recorded + restores_recorded + purges_recorded; }
};

// Reconciles the review folder's restore map with its action log and the disk, holding the
// folder's lock. Passes over a folder whose action log and map are as this process last left
// them settled (below). A map that is not valid JSON or not of the map's shape is left alone for
// the action to report. Throws FileSystemError when the log, the map or the report cannot be
// read or written, and the report's errors (load_report) when a vault file must be recorded.
RecoveryOutcome recover_review_folder(const std::string& review_folder);

// Tells that an action on the review folder has just ended normally, so its records agree with
// the disk: recover_review_folder may pass over the folder while its action log and restore map
// stay exactly as they are now. The caller holds the folder's lock. Never throws.
void note_review_folder_settled(const std::string& review_folder) noexcept;
}  // namespace quillmere
