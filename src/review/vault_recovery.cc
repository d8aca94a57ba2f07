#include "review/vault_recovery.h"

#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "detection/file_digest.h"
#include "foundation/clock.h"
#include "foundation/errors.h"
#include "foundation/line_text.h"
#include "foundation/paths.h"
#include "reports/report_reader.h"
#include "review/action_log.h"
#include "review/approvals.h"
#include "foundation/file_cache.h"
#include "review/restore_map.h"
#include "review/review_files.h"
#include "review/review_lock.h"
#include "review/vault_checkpoints.h"
#include "review/vault_move.h"
#include "review/vault_purge.h"

namespace quillmere {
namespace {
constexpr std::string_view RESULT_FIELD = " result=";

std::string as_logged(std::string_view text) {
  std::string line;
  append_single_line(line, text);
  return line;
}

const std::string* string_member(const Json& object, const char* name) {
  auto member = object.find(name);
  if (member == object.end() || !member->is_string()) return nullptr;
  return &member->get_ref<const std::string&>();
}

// The intent lines of the action log, with their values as the lines spell them.
struct LogIntents {
  struct Move {
    std::string group_id;
    std::string source_and_target;  // "<source> result=<vault path>"
  };
  std::vector<Move> moves;  // in log order
  // Line numbers of the latest intent: a move's by vault path, a purge's by
  // "<vault path> original=<original path>"; and of the latest failed deletion, by the latter.
  std::unordered_map<std::string, std::size_t> last_move_to;
  std::unordered_map<std::string, std::size_t> last_purge_of;
  std::unordered_map<std::string, std::size_t> last_purge_failure_of;
};

// The line a purge writes when the deletion it announced failed: the file stayed where it was.
constexpr const char* PURGE_FAILED_ACTION = "purge_failed";
constexpr std::string_view PURGE_FAILED_RESULT = " result=purge failed: ";

// Whole lines only: a line cut short by a power cut was written before its file was touched.
LogIntents read_intents(const std::string& text) {
  const std::string move_start = std::string("action=") + MOVE_INTENT_ACTION + " group_id=";
  const std::string purge_start = std::string("action=") + PURGE_INTENT_ACTION + " group_id=";
  const std::string purge_end = std::string(RESULT_FIELD) + PURGE_INTENT_RESULT;
  const std::string failure_start = std::string("action=") + PURGE_FAILED_ACTION + " group_id=";
  LogIntents intents;
  std::size_t number = 0;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    ++number;
    const std::string_view line(text.data() + start, end - start);
    const std::size_t time_end = line.find(' ');
    if (time_end == std::string_view::npos) continue;
    const std::string_view fields = line.substr(time_end + 1);
    if (fields.starts_with(move_start)) {
      const std::string_view rest = fields.substr(move_start.size());
      const std::size_t group_end = rest.find(" classification=");
      const std::size_t source = rest.find(" source=", group_end);
      if (group_end == std::string_view::npos || source == std::string_view::npos) continue;
      const std::string_view source_and_target = rest.substr(source + 8);
      // A path may hold " result=" itself; each reading of the target is remembered.
      for (std::size_t at = source_and_target.find(RESULT_FIELD); at != std::string_view::npos;
           at = source_and_target.find(RESULT_FIELD, at + 1)) {
        intents.last_move_to[std::string(source_and_target.substr(at + RESULT_FIELD.size()))] =
            number;
      }
      intents.moves.push_back(
          {std::string(rest.substr(0, group_end)), std::string(source_and_target)});
    } else if (fields.starts_with(purge_start)) {
      const std::size_t source = fields.find(" source=", purge_start.size());
      if (source == std::string_view::npos || !fields.ends_with(purge_end)) continue;
      const std::size_t begin = source + 8;
      if (fields.size() < begin + purge_end.size()) continue;
      intents.last_purge_of[std::string(
          fields.substr(begin, fields.size() - purge_end.size() - begin))] = number;
    } else if (fields.starts_with(failure_start)) {
      const std::size_t source = fields.find(" source=", failure_start.size());
      if (source == std::string_view::npos) continue;
      // The error text may repeat the result's words; each reading of the paths is remembered.
      for (std::size_t at = fields.find(PURGE_FAILED_RESULT, source); at != std::string_view::npos;
           at = fields.find(PURGE_FAILED_RESULT, at + 1)) {
        intents.last_purge_failure_of[std::string(fields.substr(source + 8, at - source - 8))] =
            number;
      }
    }
  }
  return intents;
}

// The path a line's value names: the text itself, or the text with its escapes undone, whichever
// the log would spell so and stands on disk.
std::optional<std::string> path_named(std::string_view value) {
  for (const std::string& candidate :
       {std::string(value), undo_single_line_escapes(value)}) {
    if (as_logged(candidate) == value && anything_stands_at(candidate)) return candidate;
  }
  return std::nullopt;
}

// What the scan recorded of a file, as the entry keeps it.
std::optional<Json> scan_record_of(const Json& entry) {
  const std::string* modified = string_member(entry, "modified_at_at_scan");
  auto size = entry.find("size_bytes");
  if (modified == nullptr || size == entry.end() || !size->is_number()) return std::nullopt;
  const std::string* digest = string_member(entry, "sha256");
  return Json{{"size_bytes", *size},
              {"modified_at", *modified},
              {"sha256", digest != nullptr ? *digest : std::string()}};
}

class Recovery {
 public:
  explicit Recovery(const std::string& review_folder)
      : review_folder_(review_folder), now_(isoformat(now_local())) {}

  RecoveryOutcome run() {
    const std::string map_path = restore_map_path(review_folder_);
    const bool map_on_disk = path_exists(map_path);
    if (map_on_disk) {
      try {
        map_ = read_json_file(map_path);
      } catch (const ValidationError&) {
        return {};  // not JSON: the action reports it; nothing here may replace it
      }
      auto entries = map_.find("entries");
      if (!map_.is_object() || entries == map_.end() || !entries->is_array()) return {};
    }
    const std::string log_path = action_log_path(review_folder_);
    if (path_exists(log_path)) intents_ = read_intents(read_text_file(log_path));
    if (map_on_disk) settle_moved_entries();
    if (!intents_.moves.empty()) record_unmapped_vault_files();
    if (outcome_.total() == 0) return outcome_;
    save_restore_map_for_move(review_folder_, map_);
    mark_groups();
    return outcome_;
  }

 private:
  // Entries still "moved" whose vault file is gone: deleted by a purge that named it last, or
  // back at its original place.
  void settle_moved_entries() {
    for (Json& entry : map_["entries"]) {
      if (!entry.is_object() || entry.value("status", Json()) != ENTRY_MOVED) continue;
      const std::string* vault = string_member(entry, "vault_path");
      const std::string* original = string_member(entry, "original_path");
      if (vault == nullptr || original == nullptr || anything_stands_at(*vault)) continue;
      // Copied: marking the entry adds a member, which may move the others.
      const std::string original_path = *original;
      const std::string* group = string_member(entry, "group_id");
      const std::string group_id = group != nullptr ? *group : "";
      if (purge_named_last(*vault, original_path) && !content_stands_at(original_path, entry)) {
        mark_entry_purged(entry, now_);
        log_purge_action(review_folder_, PURGE_RECOVERED_ACTION, entry, "permanently removed");
        purged_groups_.insert(group_id);
        ++outcome_.purges_recorded;
        continue;
      }
      const std::optional<Json> record = scan_record_of(entry);
      if (!record || file_differs_from_record(original_path, *record)) continue;
      mark_entry_restored(entry, now_);
      log_restore_action(review_folder_, RESTORE_RECOVERED_ACTION, entry, original_path);
      restored_groups_.insert(group_id);
      ++outcome_.restores_recorded;
    }
  }

  // Whether a purge announced the deletion of the file after its last move, and did not then
  // report that the deletion failed.
  bool purge_named_last(const std::string& vault, const std::string& original) const {
    const std::string named = as_logged(vault) + " original=" + as_logged(original);
    auto purge = intents_.last_purge_of.find(named);
    if (purge == intents_.last_purge_of.end()) return false;
    auto failure = intents_.last_purge_failure_of.find(named);
    if (failure != intents_.last_purge_failure_of.end() && failure->second > purge->second) {
      return false;
    }
    auto move = intents_.last_move_to.find(as_logged(vault));
    return move == intents_.last_move_to.end() || move->second < purge->second;
  }

  // Whether the entry's content may stand at `original` (put back by hand, or by a restore cut
  // short): a regular file there with the entry's digest, or, for an entry without one, with
  // the size and modification time the scan recorded. A file that cannot be read counts, since
  // it cannot be told apart.
  static bool content_stands_at(const std::string& original, const Json& entry) {
    const std::string* digest = string_member(entry, "sha256");
    if (digest == nullptr || digest->empty()) {
      const std::optional<Json> record = scan_record_of(entry);
      return record && !file_differs_from_record(original, *record);
    }
    try {
      const std::optional<struct stat> info = status_if_present(original);
      return info && S_ISREG(info->st_mode) && hash_file(original) == *digest;
    } catch (const Error&) {
      return true;
    }
  }

  // Vault files the log says a move took, that no "moved" entry holds.
  void record_unmapped_vault_files() {
    std::unordered_set<std::string> held;  // as the log spells them
    if (map_.is_object()) {
      for (const Json& entry : map_["entries"]) {
        if (!entry.is_object() || entry.value("status", Json()) != ENTRY_MOVED) continue;
        const std::string* vault = string_member(entry, "vault_path");
        if (vault != nullptr) held.insert(as_logged(*vault));
      }
    }
    for (const LogIntents::Move& move : intents_.moves) {
      if (held_by_entry(move, held)) continue;
      const Json* group = report_group(move.group_id);
      if (group == nullptr) continue;
      const auto duplicates = group->find("duplicates");
      if (duplicates == group->end() || !duplicates->is_array()) continue;
      for (const Json& duplicate : *duplicates) {
        if (!duplicate.is_object()) continue;
        if (const auto vault = record_if_moved(*group, duplicate, move.source_and_target)) {
          held.insert(as_logged(*vault));
          break;
        }
      }
    }
  }

  static bool held_by_entry(const LogIntents::Move& move,
                            const std::unordered_set<std::string>& held) {
    const std::string_view text = move.source_and_target;
    for (std::size_t at = text.find(RESULT_FIELD); at != std::string_view::npos;
         at = text.find(RESULT_FIELD, at + 1)) {
      if (held.count(std::string(text.substr(at + RESULT_FIELD.size())))) return true;
    }
    return false;
  }

  // The vault path recorded for `duplicate` when the line names it, its file lies there still as
  // the scan recorded it, and its original place is empty; nullopt otherwise.
  std::optional<std::string> record_if_moved(const Json& group, const Json& duplicate,
                                             std::string_view source_and_target) {
    const std::string* source = string_member(duplicate, "path");
    if (source == nullptr) return std::nullopt;
    const std::string named_source = as_logged(*source) + std::string(RESULT_FIELD);
    if (!source_and_target.starts_with(named_source)) return std::nullopt;
    const std::optional<std::string> vault =
        path_named(source_and_target.substr(named_source.size()));
    if (!vault || anything_stands_at(*source) || file_differs_from_record(*vault, duplicate)) {
      return std::nullopt;
    }
    if (!map_.is_object()) {  // no map yet: the one a move would have started
      map_ = load_restore_map_for_move(review_folder_, report_->value("scan_id", Json()));
    }
    Json entry = moved_entry(group, duplicate, *vault);
    log_move_action(review_folder_, MOVE_RECOVERED_ACTION, group, duplicate, *vault);
    moved_groups_.insert(entry["group_id"].get<std::string>());
    map_["entries"].push_back(std::move(entry));
    ++outcome_.moves_recorded;
    return vault;
  }

  const Json* report_group(const std::string& group_id) {
    if (!report_) {
      report_ = load_report(review_folder_);
      const auto groups = report_->find("groups");
      if (groups != report_->end() && groups->is_array()) {
        for (const Json& group : *groups) {
          const std::string* id = group.is_object() ? string_member(group, "group_id") : nullptr;
          if (id) groups_by_id_.try_emplace(*id, &group);
        }
      }
    }
    auto group = groups_by_id_.find(group_id);
    return group == groups_by_id_.end() ? nullptr : group->second;
  }

  // The group statuses the runs would have set for the mended entries.
  void mark_groups() {
    std::vector<MovedGroup> moved;
    for (const std::string& group_id : moved_groups_) {
      MovedGroup group{group_id, {}};
      for (const Json& entry : map_["entries"]) {
        if (!entry.is_object() || entry.value("status", Json()) != ENTRY_MOVED) continue;
        const std::string* id = string_member(entry, "group_id");
        const std::string* original = string_member(entry, "original_path");
        if (id && *id == group_id && original) group.moved_paths.push_back(*original);
      }
      moved.push_back(std::move(group));
    }
    mark_groups_moved(review_folder_, moved);
    mark_groups_restored(review_folder_, settled(restored_groups_, ENTRY_RESTORED));
    mark_groups_purged(review_folder_, settled(purged_groups_, ENTRY_PURGED));
  }

  std::vector<std::string> settled(const std::unordered_set<std::string>& touched,
                                   const char* status) const {
    std::vector<std::string> groups;
    for (std::string& group_id : groups_whose_entries_all_have(map_, status)) {
      if (touched.count(group_id)) groups.push_back(std::move(group_id));
    }
    return groups;
  }

  const std::string& review_folder_;
  const std::string now_;
  Json map_;  // null until a map is read or needed
  LogIntents intents_;
  std::optional<Json> report_;
  std::unordered_map<std::string, const Json*> groups_by_id_;
  std::unordered_set<std::string> moved_groups_, restored_groups_, purged_groups_;
  RecoveryOutcome outcome_;
};

// The action log and the map as an action of this process last left them settled.
struct SettledRecords {
  std::optional<FileIdentity> log;
  std::optional<FileIdentity> map;
  bool operator==(const SettledRecords&) const = default;
};

std::optional<FileIdentity> identity_at(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return identity_of(info);
}

SettledRecords settled_records_of(const std::string& review_folder) {
  return {identity_at(action_log_path(review_folder)),
          identity_at(restore_map_path(review_folder))};
}

std::mutex settled_mutex;
std::unordered_map<std::string, SettledRecords>& settled_records() {
  static std::unordered_map<std::string, SettledRecords> records;
  return records;
}

bool is_settled(const std::string& review_folder, const SettledRecords& now) {
  std::lock_guard lock(settled_mutex);
  auto known = settled_records().find(review_folder);
  return known != settled_records().end() && known->second == now;
}
}  // namespace

RecoveryOutcome recover_review_folder(const std::string& review_folder) {
  ReviewFolderLock lock(review_folder);
  if (is_settled(review_folder, settled_records_of(review_folder))) return {};
  const RecoveryOutcome outcome = Recovery(review_folder).run();
  note_review_folder_settled(review_folder);
  return outcome;
}

void note_review_folder_settled(const std::string& review_folder) noexcept {
  try {
    const SettledRecords now = settled_records_of(review_folder);
    std::lock_guard lock(settled_mutex);
    settled_records()[review_folder] = now;
  } catch (...) {  // the next recovery reads the folder again, which is only slower
  }
}
}  // namespace quillmere
