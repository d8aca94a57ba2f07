// The run that restore and purge share: every "moved" entry of the restore map handed in map
// order to the run's own step, the map written at checkpoints and once more at the end, the
// changed entries kept on disk when a step throws, and the skipped entries recorded and logged
// one way.
#pragma once
#include <string>
#include <vector>

#include "foundation/json_writer.h"
#include "review/action_progress.h"
#include "review/restore_map.h"
#include "review/vault_checkpoints.h"

namespace quillmere {
// A member of a map entry as it stands, or null when the entry has none.
Json entry_member_or_null(const Json& entry, const char* name);

// The text member `name` of a "moved" entry. Throws Error "A moved entry of restore_map.json
// has no <name>." when it is absent or not a text.
std::string moved_entry_text(const Json& entry, const char* name);

// The answer of a vault run: {"<done>_count", "skipped_count", "<done>", "skipped"}, where
// `done` names what happened to the entries that were not skipped ("moved", "restored", ...).
Json run_outcome_json(const std::string& done, const std::vector<Json>& done_entries,
                      const std::vector<Json>& skipped);

class VaultRun {
 public:
  using SaveMap = void (*)(const std::string& review_folder, const Json& map);
  using LogLine = void (*)(const std::string& review_folder, const std::string& action,
                           const Json& entry, const std::string& result);

  // `save` writes the map at each checkpoint; `log` writes the run's action-log lines.
  VaultRun(const std::string& review_folder, Json& map, SaveMap save, LogLine log);

  // Calls step(entry) for each object entry whose status is "moved", in map order, then writes
  // the map. When a step throws, the changes counted so far are written (quietly: the step's
  // error is the one to report) and the error goes on.
  template <typename Step>
  void for_each_moved_entry(Step step) {
    try {
      for (Json& entry : map_["entries"]) {
        if (!entry.is_object() || entry.value("status", Json()) != ENTRY_MOVED) continue;
        step(entry);
        note_file_handled();
      }
    } catch (...) {
      checkpoints_.write_unwritten_quietly();
      throw;
    }
    checkpoints_.write_now();
  }

  // Records that `entry` was changed, then writes its `action` line with `result`. Counted
  // before the line, so that a line that cannot be written still leaves the changed entry to
  // the write that ends the run: no file changes unrecorded.
  void finish_entry(const Json& entry, const std::string& action, const std::string& result);
  // Adds {"group_id", "original_path", "vault_path", "reason"} to the skipped entries and
  // writes the `action` line with the reason.
  void skip(const Json& entry, const std::string& reason, const char* action);
  void log(const std::string& action, const Json& entry, const std::string& result) const {
    log_(review_folder_, action, entry, result);
  }
  std::vector<Json> take_skipped() { return std::move(skipped_); }

 private:
  const std::string& review_folder_;
  Json& map_;
  LogLine log_;
  std::vector<Json> skipped_;
  RestoreMapCheckpoints checkpoints_;
};
}  // namespace quillmere
