/*
 * Puts vault files back at their original paths and records each result. Under the folder's lock,
 * the map is loaded and every "moved" entry goes through restore_one, which either skips it with a
 * reason or moves the file and updates the entry. Groups are marked last, from the state of the
 * whole map.
 */
#include "review/vault_restore.h"

#include <cerrno>
#include <utility>

#include "foundation/clock.h"
#include "foundation/errors.h"
#include "foundation/paths.h"
#include "review/action_log.h"
#include "review/approvals.h"
#include "review/file_moves.h"
#include "review/restore_map.h"
#include "review/review_files.h"
#include "review/review_lock.h"
#include "review/vault_checkpoints.h"
#include "review/vault_run.h"

namespace quillmere {
namespace {
constexpr const char* ORIGINAL_TAKEN = "original path already exists";

// A file that cannot be moved back is skipped and the run goes on, but an error from reading the
// entry's paths or from the existence checks leaves this function and ends the run.
void restore_one(VaultRun& run, Json& entry, std::vector<Json>& restored) {
  const std::string original = moved_entry_text(entry, "original_path");
  const std::string vault = moved_entry_text(entry, "vault_path");
  // A dangling link holds the place as much as a file does.
  if (anything_stands_at(original)) return run.skip(entry, ORIGINAL_TAKEN, "restore_skipped");
  if (!path_exists(vault)) return run.skip(entry, "vault file is missing", "restore_skipped");
  try {
    // The move needs the parent folder to exist. A folder created here stays even if the move then
    // fails.
    create_folders(path_parent(original));
  } catch (const FileSystemError& error) {
    return run.skip(entry, std::string("restore failed: ") + error.what(), "restore_failed");
  }
  try {
    move_file_no_replace(vault, original);
  } catch (const FileSystemError& error) {
    // Taken between the test and the rename: still never replaced.
    if (error.error_number == EEXIST) return run.skip(entry, ORIGINAL_TAKEN, "restore_skipped");
    return run.skip(entry, std::string("restore failed: ") + error.what(), "restore_failed");
  }
  // Marked only after the move succeeded, so a skipped entry stays "moved" for the next run. The
  // log line comes last because writing it can throw, and by then the entry already tells the
  // truth.
  mark_entry_restored(entry, isoformat(now_local()));
  restored.push_back(entry);
  run.finish_entry(entry, "restored_from_vault", original);
}
}  // namespace

Json to_json(const RestoreOutcome& outcome) {
  return run_outcome_json("restored", outcome.restored, outcome.skipped);
}

RestoreOutcome restore_moved_files(const std::string& review_folder) {
  // Taken before the map is loaded, so that no other holder of the lock can change the map between
  // the reading and the writing.
  ReviewFolderLock lock(review_folder);
  Json map = load_restore_map_for_restore(review_folder);
  const ActionProgress progress(review_folder, "restore", moved_entry_count(map));
  VaultRun run(review_folder, map, save_restore_map_for_restore, log_restore_action);
  RestoreOutcome outcome;
  run.for_each_moved_entry([&](Json& entry) { restore_one(run, entry, outcome.restored); });
  // The whole map decides, so groups restored by earlier runs are marked again.
  mark_groups_restored(review_folder, groups_whose_entries_all_have(map, ENTRY_RESTORED));
  outcome.skipped = run.take_skipped();
  return outcome;
}
}  // namespace quillmere
