/*
 * Carries out a vault move under the review folder's lock: it loads the report, the approval state
 * and the restore map, then hands them to a run object that walks the approved groups file by
 * file. For a file that passes validation it picks a vault name, logs the intent, moves the file,
 * and only then records the result in memory. Records and group marks reach the disk at
 * checkpoints, map first, so the approval state does not call a group moved before its entries are
 * saved. A refused file or failed move is skipped; other errors end the run.
 */
#include "review/vault_move.h"

#include <cerrno>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "foundation/clock.h"
#include "foundation/errors.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "reports/report_reader.h"
#include "reports/review_folder.h"
#include "review/action_log.h"
#include "review/action_progress.h"
#include "review/approvals.h"
#include "review/file_moves.h"
#include "review/record_checks.h"
#include "review/restore_map.h"
#include "review/review_files.h"
#include "review/review_lock.h"
#include "review/scan_times.h"
#include "review/space_accounting.h"
#include "review/vault_checkpoints.h"
#include "review/vault_run.h"

namespace quillmere {
namespace {
std::function<void()>& after_each_move() {
  static std::function<void()> hook;
  return hook;
}

// The pointer leads into `object` and is valid only while that object lives unchanged. Null means
// a missing member or a value that is no object; a member holding JSON null still gives a pointer.
const Json* member_of(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::string text_member(const Json& object, const char* name) {
  const Json* value = member_of(object, name);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Throws instead of giving a skip reason: without an Actual path no duplicate of the group can be
// judged, so the fault ends the run.
std::string actual_path_of(const Json& group) {
  const Json* actual = member_of(group, "actual");
  const Json* path = actual != nullptr ? member_of(*actual, "path") : nullptr;
  if (path == nullptr || !path->is_string()) {
    throw Error("The report's group " + log_field_text(group, "group_id") +
                " names no Actual file path.");
  }
  return path->get<std::string>();
}

// The group's "actual" record, or null when it has none (the validation then ends the run).
const Json& actual_record_of(const Json& group) {
  static const Json none;
  const Json* actual = member_of(group, "actual");
  return actual != nullptr ? *actual : none;
}

// Puts the counter between stem and suffix, padded to three digits: number 1 turns "report
// (1).pdf" into "report (1)__quillmere_001.pdf".
std::string numbered_file_name(const std::string& path, int number) {
  const std::string name = path_name(path);
  std::string counter = std::to_string(number);
  counter.insert(0, counter.size() < 3 ? 3 - counter.size() : 0, '0');
  return join_path(path_parent(path),
                   path_stem(name) + "__quillmere_" + counter + path_suffix(name));
}

// The next free name after a destination was found taken at the rename itself (a file that
// appeared after the unique-name test, or a dangling link that test counts as absent).
std::string next_free_vault_path(const std::string& destination, const std::string& taken) {
  // Builds on the unnumbered destination, so suffixes do not pile up. `taken` is passed over even
  // if nothing seems to stand there, since the rename has just refused it and the caller's loop
  // would retry it.
  for (int number = 1; number <= 999; ++number) {
    const std::string candidate = numbered_file_name(destination, number);
    if (candidate != taken && !anything_stands_at(candidate)) return candidate;
  }
  throw Error("Could not create a unique file path near " + destination);
}

// A fraction is cut toward zero, so 99.7 gives 99; a value that is no number gives 0.
std::int64_t whole_number(const Json& value) {
  if (value.is_number_unsigned()) return static_cast<std::int64_t>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) return static_cast<std::int64_t>(std::trunc(value.get<double>()));
  return 0;
}

// The validation with the group's Actual judged once for all its duplicates.
std::optional<std::string> validate_against(const Json& group, const Json& duplicate,
                                            ActualCheck& actual) {
  const std::string classification = text_member(group, "classification");
  if (vault_dir_for(classification).empty()) {
    return "classification is not movable: " + log_field_text(group, "classification");
  }
  const std::string source = text_member(duplicate, "path");
  const std::string actual_path = actual_path_of(group);
  // Both paths are resolved, so a duplicate reached through a symbolic link that leads to the
  // Actual is recognised and not moved away.
  if (resolve_path(source) == resolve_path(actual_path)) {
    return "duplicate source is the selected Actual file";
  }
  if (!path_exists(actual_path)) return "Actual file no longer exists";
  // The copy that stays must still hold what the scan saw, or the duplicate may be the last one.
  if (const std::optional<std::string>& changed = actual.changed_reason()) return changed;
  if (auto reason = file_differs_from_record(source, duplicate)) return reason;
  // A very-likely group may join files whose known contents differ, through one the scan
  // could not read: such a file is no copy of the Actual.
  const std::string digest = text_member(duplicate, "sha256");
  // Refuses only on a known difference: if either digest is missing, this test is passed over and
  // the earlier checks stand.
  if (!digest.empty() && actual.digest() && *actual.digest() != digest) {
    return "content differs from the Actual";
  }
  return std::nullopt;
}

// One run over the approved groups. `move_group` gathers moved paths in `current_`,
// `mark_current_group` queues them in `pending_marks_`, and `write_map_and_marks`, called through
// `checkpoints_`, saves them with the map. The folder name and the map are held by reference and
// must outlive it; the checkpoint callback captures `this`, so the object must not be copied or
// moved.
class MoveRun {
 public:
  MoveRun(const std::string& review_folder, Json& map)
      : review_folder_(review_folder), map_(map), checkpoints_([this] { write_map_and_marks(); }) {}

  void run(const Json& report, const Json& state) {
    std::unordered_map<std::string, const Json*> decisions;
    for (const auto& [group_id, entry] : state.at("groups").items()) {
      decisions.emplace(group_id, &entry);
    }
    try {
      for (const Json& group : approved_groups(report, state)) {
        move_group(group, approved_paths(*decisions.at(group.at("group_id").get<std::string>())));
      }
    } catch (...) {
      // Files already moved keep their entries, and their groups (the one cut short too) are
      // marked "moved", since their files are in the vault.
      mark_current_group();
      // A checkpoint may have written every entry while the cut-short group's mark still waits. If
      // the 200th change wrote the map and the next file throws, the unwritten count is 0 and
      // `write_unwritten_quietly` would do nothing; counting one more change gets the mark saved.
      if (!pending_marks_.empty()) checkpoints_.note_unwritten();
      checkpoints_.write_unwritten_quietly();
      throw;
    }
    // Writes even when nothing moved, so a missing or misshapen map is replaced by a well-formed
    // one.
    checkpoints_.write_now();
  }

  MoveOutcome& outcome() { return outcome_; }

 private:
  static std::unordered_set<std::string> approved_paths(const Json& decision) {
    std::unordered_set<std::string> paths;
    const Json* list = member_of(decision, "approved_duplicate_paths");
    if (list == nullptr || !list->is_array()) return paths;
    for (const Json& path : *list) {
      if (path.is_string()) paths.insert(path.get<std::string>());
    }
    return paths;
  }

  void move_group(const Json& group, const std::unordered_set<std::string>& approved) {
    current_ = {text_member(group, "group_id"), {}};
    ActualCheck actual(actual_record_of(group));
    const Json* duplicates = member_of(group, "duplicates");
    if (duplicates != nullptr && duplicates->is_array()) {
      for (const Json& duplicate : *duplicates) {
        const Json* path = member_of(duplicate, "path");
        // Only files both in the report group and recorded at approval time are considered.
        if (path == nullptr || !path->is_string() || !approved.count(path->get<std::string>())) {
          continue;
        }
        move_one(group, duplicate, path->get<std::string>(), actual);
        note_file_handled();
      }
    }
    mark_current_group();
  }

  void move_one(const Json& group, const Json& duplicate, const std::string& source,
                ActualCheck& actual) {
    if (auto reason = validate_against(group, duplicate, actual)) {
      skip(group, source, *reason, "move_skipped", duplicate);
      return;
    }
    // Judged before the move, because afterwards the source path no longer leads to the file.
    const std::optional<SharedFile> kept = space_kept_by(source, actual_path_of(group));
    const std::string destination = vault_destination(review_folder_, group, duplicate);
    try {
      create_folders(path_parent(destination));
    } catch (const FileSystemError& error) {
      skip(group, source, std::string("move failed: ") + error.what(), "move_failed", duplicate);
      return;
    }
    std::string target = unique_file_path(destination);
    // Repeats only on EEXIST, each time with another name and its own intent line. If
    // "a__quillmere_001.txt" is refused by the rename, "a__quillmere_002.txt" is tried next,
    // provided nothing stands there.
    for (;;) {
      // Named in the log before it moves: a crash between the rename and the "moved_to_vault"
      // line must not leave a vault file that neither the map nor the log knows.
      log_move_action(review_folder_, MOVE_INTENT_ACTION, group, duplicate, target);
      try {
        move_file_no_replace(source, target);
        break;
      } catch (const FileSystemError& error) {
        if (error.error_number != EEXIST) {
          skip(group, source, std::string("move failed: ") + error.what(), "move_failed",
               duplicate);
          return;
        }
      }
      target = next_free_vault_path(destination, target);  // never over what is there
    }
    record_move(group, duplicate, source, target);
    if (kept) {
      outcome_.shared.push_back({{"original_path", source},
                                 {"kind", kept->kind},
                                 {"with", kept->with ? Json(*kept->with) : Json()}});
    }
  }

  void record_move(const Json& group, const Json& duplicate, const std::string& source,
                   const std::string& target) {
    // Entry and source path are stored before the log line, because writing that line can throw:
    // the handler in `run` then finds the path in `current_`, queues the mark and so gets the
    // entry written too.
    Json entry = moved_entry(group, duplicate, target);
    map_["entries"].push_back(entry);
    outcome_.moved.push_back(std::move(entry));
    current_.moved_paths.push_back(source);
    log_move_action(review_folder_, "moved_to_vault", group, duplicate, target);
    checkpoints_.entry_changed();
    if (after_each_move()) after_each_move()();
  }

  void skip(const Json& group, const std::string& source, const std::string& reason,
            const char* action, const Json& duplicate) {
    Json record = Json::object();
    record["group_id"] = group.value("group_id", Json());
    record["source_path"] = source;
    record["reason"] = reason;
    outcome_.skipped.push_back(std::move(record));
    log_move_action(review_folder_, action, group, duplicate, reason);
  }

  // A group of which at least one file moved is marked "moved"; the mark waits for the next
  // write of the map, so that no group is "moved" without its entries on disk.
  void mark_current_group() {
    // A group without a moved file is not queued and keeps its status, so a later run tries it
    // again. The reset makes a second call for the same group do nothing.
    if (!current_.moved_paths.empty()) pending_marks_.push_back(std::move(current_));
    current_ = {};
  }

  // If saving the map fails, no group is marked. The queue is cleared only after both saves
  // succeeded, so the marks remain for the next attempt.
  void write_map_and_marks() {
    save_restore_map_for_move(review_folder_, map_);
    mark_groups_moved(review_folder_, pending_marks_);
    pending_marks_.clear();
  }

  const std::string& review_folder_;
  Json& map_;
  MoveOutcome outcome_;
  MovedGroup current_;
  std::vector<MovedGroup> pending_marks_;
  RestoreMapCheckpoints checkpoints_;
};
}  // namespace

Json to_json(const MoveOutcome& outcome) {
  Json json = run_outcome_json("moved", outcome.moved, outcome.skipped);
  json["shared"] = outcome.shared;
  return json;
}

MoveOutcome move_approved_duplicates(const std::string& review_folder) {
  // Taken before anything is read, so the report, the approval state and the map are handled under
  // one hold of the lock.
  ReviewFolderLock lock(review_folder);
  const Json report = load_report(review_folder);
  const Json state = ensure_approval_state(review_folder);
  const Json* scan_id = member_of(report, "scan_id");
  Json map = load_restore_map_for_move(review_folder, scan_id != nullptr ? *scan_id : Json());
  const ActionProgress progress(review_folder, "move", approved_file_count(report, state));
  MoveRun run(review_folder, map);
  run.run(report, state);
  return std::move(run.outcome());
}

std::optional<std::string> validate_duplicate_before_move(const Json& group,
                                                          const Json& duplicate) {
  // Each call builds its own check and examines the Actual anew, unlike a run, which shares one
  // check across the group.
  ActualCheck actual(actual_record_of(group));
  return validate_against(group, duplicate, actual);
}

Json moved_entry(const Json& group, const Json& duplicate, const std::string& vault_path) {
  RestoreMapEntry fields;
  fields.group_id = text_member(group, "group_id");
  fields.classification = text_member(group, "classification");
  fields.confidence = whole_number(group.value("confidence", Json()));
  fields.original_path = text_member(duplicate, "path");
  fields.vault_path = vault_path;
  fields.actual_path = actual_path_of(group);
  // Size, digest and time come from the scan's record, not from the file now in the vault. `at`
  // throws when the size is missing, while an absent digest leaves its field unset.
  fields.size_bytes = whole_number(duplicate.at("size_bytes"));
  const std::string digest = text_member(duplicate, "sha256");
  if (!digest.empty()) fields.sha256 = digest;
  fields.modified_at_at_scan = text_member(duplicate, "modified_at");
  fields.moved_at = isoformat(now_local());
  return to_json(fields);
}

std::string vault_destination(const std::string& review_folder, const Json& group,
                              const Json& duplicate) {
  const std::string resolved = resolve_path(text_member(duplicate, "path"));
  // Dropping the leading slash lets the whole path continue below the vault: "/home/u/a.pdf"
  // becomes "home/u/a.pdf" there, so files of equal name from different folders do not meet.
  const std::string below_root = resolved.substr(1);  // resolved paths are absolute
  const std::string vault = join_path(join_path(review_folder, VAULT_FOLDER),
                                      vault_dir_for(text_member(group, "classification")));
  return join_path(vault, below_root);
}

void set_after_each_move_for_testing(std::function<void()> hook) {
  after_each_move() = std::move(hook);
}
}  // namespace quillmere
