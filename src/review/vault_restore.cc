#include "review/vault_restore.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "foundation/clock.h"
#include "foundation/errors.h"
#include "foundation/paths.h"
#include "platform/file_status.h"
#include "review/action_log.h"
#include "review/approvals.h"
#include "review/file_moves.h"
#include "review/restore_map.h"
#include "review/review_files.h"
#include "review/review_lock.h"
#include "review/vault_checkpoints.h"

namespace quillmere {
namespace {
constexpr const char* ORIGINAL_TAKEN = "original path already exists";

Json entry_member(const Json& entry, const char* name) {
  auto it = entry.find(name);
  return it == entry.end() ? Json() : *it;
}

std::string required_path(const Json& entry, const char* name) {
  auto it = entry.find(name);
  if (it == entry.end() || !it->is_string()) {
    throw Error(std::string("A moved entry of restore_map.json has no ") + name + ".");
  }
  return it->get<std::string>();
}

class RestoreRun {
 public:
  RestoreRun(const std::string& review_folder, Json& map)
      : review_folder_(review_folder),
        map_(map),
        checkpoints_([this] { save_restore_map_for_restore(review_folder_, map_); }) {}

  void run() {
    try {
      for (Json& entry : map_["entries"]) {
        if (!entry.is_object() || entry.value("status", Json()) != ENTRY_MOVED) continue;
        restore_one(entry);
      }
    } catch (...) {
      checkpoints_.write_unwritten_quietly();  // restored files keep their updated entries
      throw;
    }
    checkpoints_.write_now();
  }

  RestoreOutcome& outcome() { return outcome_; }

 private:
  void restore_one(Json& entry) {
    const std::string original = required_path(entry, "original_path");
    const std::string vault = required_path(entry, "vault_path");
    // A dangling link holds the place as much as a file does.
    if (anything_stands_at(original)) return skip(entry, ORIGINAL_TAKEN, "restore_skipped");
    if (!path_exists(vault)) return skip(entry, "vault file is missing", "restore_skipped");
    try {
      create_folders(path_parent(original));
    } catch (const FileSystemError& error) {
      return skip(entry, std::string("restore failed: ") + error.what(), "restore_failed");
    }
    try {
      move_file_no_replace(vault, original);
    } catch (const FileSystemError& error) {
      // Taken between the test and the rename: still never replaced.
      if (error.error_number == EEXIST) return skip(entry, ORIGINAL_TAKEN, "restore_skipped");
      return skip(entry, std::string("restore failed: ") + error.what(), "restore_failed");
    }
    mark_entry_restored(entry, isoformat(now_local()));
    outcome_.restored.push_back(entry);
    // Counted before the log line, so that a line that cannot be written still leaves the
    // updated entry to the write that ends the run.
    checkpoints_.entry_changed();
    log_restore_action(review_folder_, "restored_from_vault", entry, original);
  }

  void skip(const Json& entry, const std::string& reason, const char* action) {
    Json record = Json::object();
    record["group_id"] = entry_member(entry, "group_id");
    record["original_path"] = entry_member(entry, "original_path");
    record["vault_path"] = entry_member(entry, "vault_path");
    record["reason"] = reason;
    outcome_.skipped.push_back(std::move(record));
    log_restore_action(review_folder_, action, entry, reason);
  }

  const std::string& review_folder_;
  Json& map_;
  RestoreOutcome outcome_;
  RestoreMapCheckpoints checkpoints_;
};
}  // namespace

Json to_json(const RestoreOutcome& outcome) {
  Json json = Json::object();
  json["restored_count"] = outcome.restored.size();
  json["skipped_count"] = outcome.skipped.size();
  json["restored"] = outcome.restored;
  json["skipped"] = outcome.skipped;
  return json;
}

RestoreOutcome restore_moved_files(const std::string& review_folder) {
  ReviewFolderLock lock(review_folder);
  Json map = load_restore_map_for_restore(review_folder);
  RestoreRun run(review_folder, map);
  run.run();
  // The whole map decides, so groups restored by earlier runs are marked again.
  mark_groups_restored(review_folder, groups_whose_entries_all_have(map, ENTRY_RESTORED));
  return std::move(run.outcome());
}
}  // namespace quillmere
