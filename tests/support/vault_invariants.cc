/*
 * Checks that a vault move, restore or purge, or a scan, kept the user's files and its own records
 * in order, and returns the breaches found as sentences. capture_before() pictures the user
 * folders, the vault and the length of the action log. After the run, vault_invariant_violations()
 * reads the disk again and compares that picture, the restore map, the action log, the approval
 * state and the HTTP answer with one another. The checks append to one shared list and mostly go
 * on after a breach, so a single run can report several.
 */
#include "support/vault_invariants.h"
#include "platform/file_status.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace quillmere {
namespace fs = std::filesystem;

namespace {
// A file that cannot be opened reads as empty text.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<FileState> state_of(const std::string& path) {
  struct stat info {};
  // lstat looks at the path itself, so a symbolic link is not a file here, whatever it points to.
  // A file replaced by a link therefore counts as gone.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileState{read_whole(path), modified_time(info)};
}

// A review action's line of the action log; the scan's own logger lines are passed over.
struct LogLine {
  std::string action, group_id, source, other, result;  // other: classification/target/original
};

// Values are unquoted and may hold blanks, so each field runs to the next field's name.
std::optional<LogLine> parse_log_line(const std::string& line) {
  const std::size_t start = line.find(" action=");
  // Lines with a level belong to the scan's logger, even when they also name an action.
  if (start == std::string::npos || line.find(" level=") != std::string::npos) return std::nullopt;
  LogLine parsed;
  // 8 is the length of " action=". In "T action=moved_to_vault group_id=g1 ..." the action runs
  // from there to the next blank.
  const std::size_t action_end = line.find(' ', start + 8);
  if (action_end == std::string::npos) return std::nullopt;
  parsed.action = line.substr(start + 8, action_end - start - 8);
  const bool is_move = parsed.action.find("mov") == 0;  // move_..., moved_..., moving_...
  const bool is_restore = parsed.action.find("restore") == 0;
  // The names stand in the order in which the line holds them, because each search goes on behind
  // the one before. A line that lacks one of its fields is passed over whole.
  const std::vector<std::string> names =
      is_move ? std::vector<std::string>{" group_id=", " classification=", " source=", " result="}
      : is_restore ? std::vector<std::string>{" group_id=", " source=", " target=", " result="}
                   : std::vector<std::string>{" group_id=", " source=", " original=", " result="};
  std::vector<std::size_t> at;
  std::size_t from = action_end;
  for (const std::string& name : names) {
    const std::size_t found = line.find(name, from);
    if (found == std::string::npos) return std::nullopt;
    at.push_back(found);
    from = found + name.size();
  }
  // With " source=/a b.txt target=/c", the source runs up to " target=" and gives "/a b.txt" with
  // its blank. The last field runs to the end of the line.
  auto value = [&](std::size_t k) {
    const std::size_t begin = at[k] + names[k].size();
    const std::size_t end = k + 1 < at.size() ? at[k + 1] : line.size();
    return line.substr(begin, end - begin);
  };
  parsed.group_id = value(0);
  // A move line has its classification before the source; the other two kinds have the source
  // first.
  if (is_move) {
    parsed.other = value(1);
    parsed.source = value(2);
  } else {
    parsed.source = value(1);
    parsed.other = value(2);
  }
  parsed.result = value(3);
  return parsed;
}

std::vector<std::string> text_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string map_file(const std::string& review_folder) {
  return review_folder + "/05_Restore_Map/restore_map.json";
}
std::string log_file(const std::string& review_folder) {
  return review_folder + "/04_Logs/actions_log.txt";
}
std::string vault_of(const std::string& review_folder) {
  return review_folder + "/03_Quillmere_Vault";
}

// A missing key, another type and a value that is no object all read as "", so a damaged entry
// shows up as a mismatch in the checks and does not throw.
std::string text_of(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The JSON files of a review folder, each parsed or named in `violations`.
std::optional<Json> parsed_file(const std::string& path, const char* name,
                                std::vector<std::string>& violations) {
  // A missing file and a broken one both become a violation and nullopt, so the caller can go on
  // with its other checks.
  if (!fs::exists(path)) {
    violations.push_back(std::string(name) + " is missing");
    return std::nullopt;
  }
  // Catching here makes a half-written file a finding rather than the end of the test.
  try {
    return Json::parse(read_whole(path));
  } catch (const std::exception& e) {
    violations.push_back(std::string(name) + " does not parse: " + e.what());
    return std::nullopt;
  }
}

// What the run left behind, read once.
struct AfterRun {
  // Stays an empty list when the map cannot be used, so loops over it need no check.
  Json map_entries = Json::array();
  // Null when the file is missing or does not parse; group_status() tests for that.
  Json state;
  std::vector<LogLine> log;      // every review action line
  std::vector<LogLine> new_log;  // those the run appended
  std::map<std::string, FileState> vault_files;
};

AfterRun read_after(const VaultRunBefore& before, std::vector<std::string>& violations) {
  AfterRun after;
  if (auto map = parsed_file(map_file(before.review_folder), "restore_map.json", violations)) {
    if (map->is_object() && map->contains("entries") && (*map)["entries"].is_array()) {
      after.map_entries = (*map)["entries"];
    } else {
      violations.push_back("restore_map.json has no entries list");
    }
  }
  if (auto state = parsed_file(before.review_folder + "/approval_state.json",
                               "approval_state.json", violations)) {
    after.state = *state;
  }
  const std::vector<std::string> lines = text_lines(log_file(before.review_folder));
  // `k` counts raw lines, as capture_before() did, including those the parser passes over.
  // Counting parsed lines here would shift the border between old and new.
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (auto line = parse_log_line(lines[k])) {
      after.log.push_back(*line);
      // The log is taken to grow only at its end: with 5 lines before and 8 after, the lines with
      // k = 5, 6 and 7 are new.
      if (k >= before.log_lines) after.new_log.push_back(*line);
    }
  }
  after.vault_files = file_states_under(vault_of(before.review_folder));
  return after;
}

// An empty `original` or `status` matches any value, while `vault_path` must be equal. One
// matching entry is enough, even when others name the same vault path.
bool map_has(const AfterRun& after, const std::string& vault_path, const std::string& original,
             const std::string& status) {
  for (const Json& entry : after.map_entries) {
    if (text_of(entry, "vault_path") == vault_path &&
        (original.empty() || text_of(entry, "original_path") == original) &&
        (status.empty() || text_of(entry, "status") == status)) {
      return true;
    }
  }
  return false;
}

// An empty `result` matches any result. The caller chooses the whole log or only the run's new
// lines.
bool log_has(const std::vector<LogLine>& log, const std::string& action, const std::string& source,
             const std::string& result = {}) {
  for (const LogLine& line : log) {
    if (line.action == action && line.source == source && (result.empty() || line.result == result)) {
      return true;
    }
  }
  return false;
}

// The original path a vault file belongs to, by the map or else the action log; "" for none.
std::string owner_of(const AfterRun& after, const std::string& vault_path) {
  // The sources are asked in order of weight: the map, then finished moves, then announced ones.
  // The first match decides.
  for (const Json& entry : after.map_entries) {
    if (text_of(entry, "vault_path") == vault_path) return text_of(entry, "original_path");
  }
  for (const LogLine& line : after.log) {
    if (line.action == "moved_to_vault" && line.result == vault_path) return line.source;
  }
  for (const LogLine& line : after.log) {  // named before it moved, cut short by a crash
    if (line.action == "moving_to_vault" && line.result == vault_path) return line.source;
  }
  return {};
}

void check_untouched(const VaultRunBefore& before, const AfterRun& after,
                     std::vector<std::string>& violations) {
  // Content and modification time must both be as before, so a file rewritten with the same bytes
  // but a new time counts as changed.
  for (const auto& [path, state] : before.untouchable) {
    const std::optional<FileState> now = state_of(path);
    if (!now) {
      violations.push_back("untouchable file is gone: " + path);
    } else if (!(*now == state)) {
      violations.push_back("untouchable file changed: " + path);
    }
  }
  // A tracked file may come back to its original path through a restore, so that path is not a new
  // file.
  std::set<std::string> tracked_originals;
  for (const TrackedFile& file : before.tracked) tracked_originals.insert(file.original_path);
  for (const std::string& folder : before.user_folders) {
    // The review folder must not lie inside one of the user folders, or the files the run writes
    // there would be reported as new.
    for (const auto& [path, state] : file_states_under(folder)) {
      if (!before.untouchable.count(path) && !tracked_originals.count(path)) {
        violations.push_back("a new file appeared outside the review folder: " + path);
      }
    }
  }
  (void)after;
}

// A file back at its original path is safe even when a crash kept the run from recording that;
// a run that ended by itself must have recorded it.
void check_tracked(const VaultRunBefore& before, VaultOperation operation, const AfterRun& after,
                   bool crashed, std::vector<std::string>& violations) {
  std::map<std::string, std::vector<std::string>> vault_copies;  // original -> vault paths
  for (const auto& [path, state] : after.vault_files) {
    // Vault files outside the tracked set were pictured as untouchable, and check_untouched()
    // judges them.
    if (before.untouchable.count(path)) continue;  // was there before the run
    const std::string owner = owner_of(after, path);
    // Without an owner in the records, nothing tells where the file would have to go back to.
    if (owner.empty()) {
      violations.push_back("vault file named neither in the map nor in the action log: " + path);
      continue;
    }
    vault_copies[owner].push_back(path);
  }
  for (const TrackedFile& file : before.tracked) {
    const std::string& original = file.original_path;
    // Counts the places that hold the file's bytes. Exactly one is right: 0 means lost, unless a
    // purge was recorded, and 2 means that a copy was left behind. This holds after a crash too.
    int places = 0;
    std::string vault_place;
    if (!before.untouchable.count(original)) {  // else something else holds the place
      if (const std::optional<FileState> now = state_of(original)) {
        if (now->content == file.content) {
          ++places;
        } else {
          violations.push_back("file changed at its original path: " + original);
        }
      }
    }
    // operator[] gives an empty list for a file without a vault copy, so the loop then does
    // nothing.
    for (const std::string& path : vault_copies[original]) {
      if (after.vault_files.at(path).content == file.content) {
        ++places;
        vault_place = path;
      } else {
        violations.push_back("vault file holds other bytes than " + original + ": " + path);
      }
    }
    const bool was_in_vault = !file.vault_path.empty();
    if (places == 0) {
      // The announcement "purging_from_vault" is enough, since a crash may fall between the
      // deletion and its final record. A file that was not in the vault before the run has no such
      // excuse.
      const bool purge_recorded =
          was_in_vault && (map_has(after, file.vault_path, original, "purged") ||
                           log_has(after.log, "purged_from_vault", file.vault_path) ||
                           log_has(after.log, "purging_from_vault", file.vault_path));
      if (operation != VaultOperation::purge || !purge_recorded) {
        violations.push_back("file lost: " + original);
      }
      continue;
    }
    if (places > 1) {
      violations.push_back("file is at " + std::to_string(places) + " places: " + original);
      // With several copies there is no single place whose record could be checked.
      continue;
    }
    // The file changed place: the run must have recorded it somewhere.
    if (!was_in_vault) {
      // Any one of the three records will do, and a crash excuses nothing here, because
      // "moving_to_vault" is written before the file moves. An empty `vault_place` means the file
      // never left its original path and needs no record.
      if (!vault_place.empty() && !map_has(after, vault_place, original, "moved") &&
          !log_has(after.log, "moved_to_vault", original, vault_place) &&
          !log_has(after.log, "moving_to_vault", original, vault_place)) {
        violations.push_back("move recorded nowhere: " + original + " -> " + vault_place);
      }
    } else if (vault_place.empty()) {
      // Found once and not in the vault, so the file is back at its original path. The map or the
      // log has to say so, unless the run crashed.
      if (!crashed && !map_has(after, file.vault_path, original, "restored") &&
          !log_has(after.log, "restored_from_vault", file.vault_path)) {
        violations.push_back("restore recorded nowhere: " + file.vault_path + " -> " + original);
      }
    } else if (vault_place != file.vault_path) {
      // A file that stays in the vault must keep its path, because the map and the log refer to it
      // by that path.
      violations.push_back("vault file moved within the vault: " + file.vault_path);
    }
  }
}

// What the lines appended since the picture claim must be so, unless a later line took the file
// elsewhere (a restore after a crashed move).
void check_new_log_lines(const VaultRunBefore& before, const AfterRun& after,
                         std::vector<std::string>& violations) {
  std::map<std::string, std::string> content_of;
  for (const TrackedFile& file : before.tracked) content_of[file.original_path] = file.content;
  std::map<std::string, std::string> in_vault;    // vault path -> original, by the last line
  std::set<std::string> restored, purged;         // originals; vault paths
  // Replayed in order, so that a later line overrides an earlier one: a move followed by a restore
  // of the same file leaves it in `restored` only, and the vault is not asked for it.
  for (const LogLine& line : after.new_log) {
    if (line.action == "moved_to_vault") {
      // In a move line the source is the original path and the result the vault path. In a restore
      // line the source is the vault path and `other` the original.
      in_vault[line.result] = line.source;
      restored.erase(line.source);
    } else if (line.action == "restored_from_vault") {
      in_vault.erase(line.source);
      restored.insert(line.other);
    } else if (line.action == "purged_from_vault") {
      in_vault.erase(line.source);
      purged.insert(line.source);
    }
  }
  for (const auto& [vault_path, original] : in_vault) {
    auto now = after.vault_files.find(vault_path);
    // A file of the right name with other bytes is no proof of the move, so the content is
    // compared too.
    if (now == after.vault_files.end() || now->second.content != content_of[original]) {
      violations.push_back("the log says moved, but the vault lacks it: " + vault_path);
    }
  }
  for (const std::string& original : restored) {
    const std::optional<FileState> now = state_of(original);
    if (!now || now->content != content_of[original]) {
      violations.push_back("the log says restored, but it is not back: " + original);
    }
  }
  for (const std::string& vault_path : purged) {
    // symlink_status does not follow links, so even a dangling link at the path counts as still
    // there.
    if (fs::exists(fs::symlink_status(vault_path))) {
      violations.push_back("the log says purged, but the file is there: " + vault_path);
    }
  }
}

std::string group_status(const AfterRun& after, const std::string& group_id) {
  // A state that could not be read is null and gives "", as an unknown group does.
  if (!after.state.is_object() || !after.state.contains("groups")) return {};
  const Json& groups = after.state["groups"];
  auto entry = groups.find(group_id);
  return entry == groups.end() ? std::string() : text_of(*entry, "status");
}

void check_success_answer(const VaultRunBefore& before, VaultOperation operation,
                          const Json& body, const AfterRun& after,
                          std::vector<std::string>& violations) {
  // The expected shape for a restore is {"restore": {"restored": [...], "restored_count": 1,
  // "skipped": [], "skipped_count": 0}}, the counts being the lengths of the two lists.
  const char* key = operation == VaultOperation::move      ? "move"
                    : operation == VaultOperation::restore ? "restore"
                                                           : "purge";
  const char* done_key = operation == VaultOperation::move      ? "moved"
                         : operation == VaultOperation::restore ? "restored"
                                                                : "purged";
  if (!body.is_object() || !body.contains(key) || !body[key].contains(done_key) ||
      !body[key].contains("skipped")) {
    // Without these lists the checks below have nothing to read, so this one returns early.
    violations.push_back("success answer without its outcome: " + body.dump());
    return;
  }
  const Json& outcome = body[key];
  if (outcome[std::string(done_key) + "_count"] != outcome[done_key].size() ||
      outcome["skipped_count"] != outcome["skipped"].size()) {
    violations.push_back("success answer whose counts do not match its lists");
  }
  std::map<std::string, std::string> content_of;
  for (const TrackedFile& file : before.tracked) content_of[file.original_path] = file.content;
  for (const Json& entry : outcome[done_key]) {
    const std::string original = text_of(entry, "original_path");
    const std::string vault = text_of(entry, "vault_path");
    const std::optional<FileState> at_vault = state_of(vault);
    const std::optional<FileState> at_original = state_of(original);
    // A file pictured as untouchable at this path is something else that held the place already,
    // not the moved file left behind.
    const bool original_is_other = before.untouchable.count(original) > 0;
    switch (operation) {
      case VaultOperation::move:
        // A move is complete only when all of this agrees: the bytes are in the vault, the
        // original is gone, the map says "moved", the run logged it, and its group has the status
        // "moved".
        if (!at_vault || at_vault->content != content_of[original] ||
            (at_original && !original_is_other) || !map_has(after, vault, original, "moved") ||
            !log_has(after.new_log, "moved_to_vault", original, vault) ||
            group_status(after, text_of(entry, "group_id")) != "moved") {
          violations.push_back("the answer says moved, which is not so in full: " + original);
        }
        break;
      case VaultOperation::restore:
        // The reverse of a move: gone from the vault and back with the same bytes. The group's
        // status is not compared here.
        if (at_vault || !at_original || at_original->content != content_of[original] ||
            !map_has(after, vault, original, "restored") ||
            !log_has(after.new_log, "restored_from_vault", vault)) {
          violations.push_back("the answer says restored, which is not so in full: " + original);
        }
        break;
      case VaultOperation::purge:
        // Looks at new_log, as the cases above do, so that a line from an earlier run cannot vouch
        // for this answer.
        if (at_vault || !map_has(after, vault, original, "purged") ||
            !log_has(after.new_log, "purged_from_vault", vault)) {
          violations.push_back("the answer says purged, which is not so in full: " + vault);
        }
        break;
    }
  }
  for (const Json& skip : outcome["skipped"]) {
    // A skipped move is known by the user's file it left in place, a skipped restore or purge by
    // its vault file. The log line names the same path as its source.
    const std::string source = operation == VaultOperation::move ? text_of(skip, "source_path")
                                                                 : text_of(skip, "vault_path");
    bool logged = false;
    for (const LogLine& line : after.new_log) {
      // The action names differ between operations, so only the part "_skipped" or "_failed" is
      // looked for.
      logged |= line.source == source && line.action.find("_skipped") != std::string::npos;
      logged |= line.source == source && line.action.find("_failed") != std::string::npos;
    }
    if (!logged) violations.push_back("a skip without its action-log line: " + source);
  }
}
}  // namespace

// Times are compared to the nanosecond, with no tolerance.
bool FileState::operator==(const FileState& other) const {
  return content == other.content && modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec;
}

// Keys begin with `folder` as the caller spelled it. Two pictures can be compared only when both
// were taken with the same spelling.
std::map<std::string, FileState> file_states_under(const std::string& folder) {
  std::map<std::string, FileState> files;
  std::error_code error;
  // A missing folder gives an empty map, for example a vault that does not exist yet.
  if (!fs::exists(folder, error)) return files;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Folders, links and other special files have no state and are left out.
    if (auto state = state_of(it->path().string())) files[it->path().string()] = *state;
  }
  return files;
}

// Must run before the operation, since whatever it finds becomes the expected state. The `tracked`
// files are the ones the operation may move or delete; all others found become untouchable.
VaultRunBefore capture_before(const std::string& review_folder,
                              const std::vector<std::string>& user_folders,
                              std::vector<TrackedFile> tracked) {
  VaultRunBefore before;
  before.review_folder = review_folder;
  before.user_folders = user_folders;
  std::set<std::string> tracked_paths;
  for (const TrackedFile& file : tracked) {
    // A file in the vault is tracked by its vault path. Whatever lies at its original path now is
    // thereby untouchable, and a restore must not overwrite it.
    tracked_paths.insert(file.vault_path.empty() ? file.original_path : file.vault_path);
  }
  // Moved only after the loop above has read it.
  before.tracked = std::move(tracked);
  auto add = [&](const std::map<std::string, FileState>& files) {
    for (const auto& [path, state] : files) {
      if (!tracked_paths.count(path)) before.untouchable[path] = state;
    }
  };
  for (const std::string& folder : user_folders) add(file_states_under(folder));
  add(file_states_under(vault_of(review_folder)));
  // Counts every line, review action or not, to match the index that read_after() uses.
  for (const std::string& line : text_lines(log_file(review_folder))) {
    (void)line;
    ++before.log_lines;
  }
  return before;
}

// Reads the contents from the vault now, so it has to run before the operation under test. A map
// that does not parse throws here, as there would be nothing to start from.
std::vector<TrackedFile> files_in_vault_by_map(const std::string& review_folder) {
  std::vector<TrackedFile> files;
  const Json map = Json::parse(read_whole(map_file(review_folder)));
  for (const Json& entry : map["entries"]) {
    // Entries with another status, such as "restored" or "purged", no longer stand for a file in
    // the vault.
    if (text_of(entry, "status") != "moved") continue;
    const std::string vault = text_of(entry, "vault_path");
    files.push_back({text_of(entry, "original_path"), read_whole(vault), vault});
  }
  return files;
}

bool is_clear_error_answer(const HttpAnswer& answer) {
  if (answer.status < 400 || answer.status > 599) return false;
  Json body;
  try {
    body = Json::parse(answer.body);
  } catch (const std::exception&) {
    return false;
  }
  // The body must be JSON with a non-empty "error" text; text_of() also gives "" for a body that
  // is no object.
  if (text_of(body, "error").empty()) return false;
  // A 500 also needs a "message": a 404 with only {"error": "x"} is clear, while a 500 with the
  // same body is not.
  return answer.status != 500 || !text_of(body, "message").empty();
}

std::vector<std::string> vault_invariant_violations(const VaultRunBefore& before,
                                                    VaultOperation operation,
                                                    const std::optional<HttpAnswer>& answer) {
  std::vector<std::string> violations;
  // The records are read once, and the checks share that reading; user files are read again where
  // a check needs them.
  const AfterRun after = read_after(before, violations);
  check_untouched(before, after, violations);
  // No answer stands for a crash during the run, which excuses a restore that was not recorded.
  check_tracked(before, operation, after, !answer.has_value(), violations);
  check_new_log_lines(before, after, violations);
  if (answer) {
    if (answer->status == 200) {
      Json body;
      try {
        body = Json::parse(answer->body);
      } catch (const std::exception&) {
        violations.push_back("a success answer that is not JSON");
      }
      // After a parse failure `body` is null, so this adds a second violation about the missing
      // outcome.
      check_success_answer(before, operation, body, after, violations);
    } else if (!is_clear_error_answer(*answer)) {
      violations.push_back("neither a success nor a clear error: " +
                           (answer->raw.empty() ? std::string("no answer") : answer->raw));
    }
  }
  return violations;
}

std::vector<std::string> scan_invariant_violations(
    const std::map<std::string, FileState>& user_files_before, const std::string& user_folder,
    const HttpAnswer& answer) {
  std::vector<std::string> violations;
  // Comparing the whole maps finds new, missing and changed files alike, times included. The
  // earlier picture must come from file_states_under() with the same spelling of `user_folder`.
  if (file_states_under(user_folder) != user_files_before) {
    violations.push_back("the scan changed the user's files");
  }
  if (answer.status != 200) {
    if (!is_clear_error_answer(answer)) {
      violations.push_back("neither a success nor a clear error: " +
                           (answer.raw.empty() ? std::string("no answer") : answer.raw));
    }
    // A folder whose report reads is listed again at the next start, and then acted on.
    for (const auto& item : fs::directory_iterator(fs::path(user_folder).parent_path())) {
      const std::string folder = item.path().string();
      // Only folders whose name begins this way are looked at, beside the user folder and not
      // inside it.
      if (item.path().filename().string().rfind("Quillmere_Review_", 0) != 0) continue;
      // An unreadable report only means that the folder is passed over, so its message goes into a
      // list nobody reads.
      std::vector<std::string> ignored;
      if (!parsed_file(folder + "/01_Reports/quillmere_report.json", "report", ignored)) continue;
      for (const char* file : {"/approval_state.json", "/05_Restore_Map/restore_map.json"}) {
        // A failed scan may leave these two files out, but one that exists must parse. `file + 1`
        // drops the leading slash for the message, giving "approval_state.json".
        if (fs::exists(folder + file)) parsed_file(folder + file, file + 1, violations);
      }
    }
    return violations;
  }
  Json body;
  try {
    body = Json::parse(answer.body);
  } catch (const std::exception&) {
    violations.push_back("a success answer that is not JSON");
    return violations;
  }
  // `body` is not const, so looking up a missing key adds it as null, which the next check
  // refuses.
  const Json& paths = body["scan"]["report_paths"];
  if (!paths.is_object() || paths.size() != 12) {
    violations.push_back("a success answer without its twelve report paths");
    return violations;
  }
  for (const auto& [name, value] : paths.items()) {
    const std::string path = value.is_string() ? value.get<std::string>() : std::string();
    // 5 is the length of ".json"; the size check keeps the start position from falling below zero
    // and asks for something before the ending. A value that is no string becomes "" and is
    // reported as missing.
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".json") == 0) {
      // JSON reports must parse; the others only have to be there as regular files.
      parsed_file(path, name.c_str(), violations);
    } else if (!fs::is_regular_file(path)) {
      violations.push_back("a report the answer names is missing: " + path);
    }
  }
  return violations;
}
}  // namespace quillmere
