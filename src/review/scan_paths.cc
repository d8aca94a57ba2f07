#include "review/scan_paths.h"

#include "foundation/errors.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "review/approvals.h"
#include "review/review_files.h"

namespace quillmere {
namespace {
[[noreturn]] void unexpected(const std::string& what) {
  throw Error("Unexpected content in " + what + ".");
}

const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A member that must hold a path text.
const std::string& path_member(const Json& object, const char* key, const std::string& where) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) unexpected(where + " (no " + key + " text)");
  return value->get_ref<const std::string&>();
}

// A list member that may be missing (no elements) but must otherwise be an array.
const Json* optional_array(const Json& object, const char* key, const std::string& where) {
  const Json* value = member(object, key);
  if (!value || value->is_null()) return nullptr;
  if (!value->is_array()) unexpected(where + " (" + key + " is not a list)");
  return value;
}

void add_report_paths(const Json& report, CleanupCandidates cleanup,
                      std::vector<std::string>& paths) {
  const std::string where = "the Quillmere report";
  if (const Json* groups = optional_array(report, "groups", where)) {
    for (const Json& group : *groups) {
      if (!group.is_object()) unexpected(where + " (a group is not an object)");
      const Json* actual = member(group, "actual");
      if (!actual || !actual->is_object()) unexpected(where + " (a group has no actual file)");
      paths.push_back(path_member(*actual, "path", where));
      if (const Json* duplicates = optional_array(group, "duplicates", where)) {
        for (const Json& duplicate : *duplicates) {
          if (!duplicate.is_object()) unexpected(where + " (a duplicate is not an object)");
          paths.push_back(path_member(duplicate, "path", where));
        }
      }
    }
  }
  if (cleanup == CleanupCandidates::left_out) return;
  if (const Json* candidates = optional_array(report, "cleanup_candidates", where)) {
    for (const Json& candidate : *candidates) {
      if (!candidate.is_object()) unexpected(where + " (a cleanup candidate is not an object)");
      const Json* record = member(candidate, "record");
      if (!record || record->is_null()) continue;  // a candidate without a file names none
      if (!record->is_object()) unexpected(where + " (a cleanup candidate's record)");
      const Json* path = member(*record, "path");
      if (!path || path->is_null()) continue;
      if (!path->is_string()) unexpected(where + " (a cleanup candidate's path)");
      if (!path->get_ref<const std::string&>().empty()) paths.push_back(path->get<std::string>());
    }
  }
}

std::vector<VaultPlaces> vault_places_of(const Json& restore_map) {
  const std::string where = "restore_map.json";
  if (!restore_map.is_object()) unexpected(where + " (not an object)");
  std::vector<VaultPlaces> places;
  if (const Json* entries = optional_array(restore_map, "entries", where)) {
    for (const Json& entry : *entries) {
      if (!entry.is_object()) unexpected(where + " (an entry is not an object)");
      places.push_back({path_member(entry, "original_path", where),
                        path_member(entry, "vault_path", where)});
    }
  }
  return places;
}

// nullopt for a path whose links loop: it names no file.
std::optional<std::string> resolved_or_none(const std::string& path) {
  try {
    return resolve_path(path);
  } catch (const FileSystemError& e) {
    if (e.error_number == ELOOP) return std::nullopt;
    throw;
  }
}
}  // namespace

std::optional<Json> read_restore_map_if_present(const std::string& review_folder) {
  const std::string path = join_path(review_folder, RESTORE_MAP_RELATIVE_PATH);
  if (!path_exists(path)) return std::nullopt;
  return read_json_file(path);
}

ScanPaths ScanPaths::load(const std::string& review_folder, CleanupCandidates cleanup) {
  const Json report = load_report(review_folder);
  return from(review_folder, report, read_restore_map_if_present(review_folder), cleanup);
}

ScanPaths ScanPaths::from(const std::string& review_folder, const Json& report,
                          const std::optional<Json>& restore_map, CleanupCandidates cleanup) {
  ScanPaths paths;
  paths.review_folder_ = resolve_path(review_folder);
  add_report_paths(report, cleanup, paths.named_paths_);
  if (restore_map) {
    paths.vault_places_ = vault_places_of(*restore_map);
    for (const VaultPlaces& places : paths.vault_places_) {
      paths.named_paths_.push_back(places.original_path);
      paths.named_paths_.push_back(places.vault_path);
    }
  }
  return paths;
}

bool ScanPaths::allows(const std::string& resolved_path) const {
  if (is_inside_resolved(resolved_path, review_folder_)) return true;
  if (!spellings_) {
    spellings_.emplace();
    for (const std::string& path : named_paths_) spellings_->insert(normalize_path_text(path));
  }
  // Resolving a path that is already resolved gives it back, so a named path spelled like
  // the request resolves to it.
  if (spellings_->contains(resolved_path)) return true;
  if (!resolved_) {
    resolved_.emplace();
    for (const std::string& path : named_paths_) {
      if (auto resolved = resolved_or_none(path)) resolved_->insert(std::move(*resolved));
    }
  }
  return resolved_->contains(resolved_path);
}

std::optional<std::string> ScanPaths::vault_replacement(
    const std::string& resolved_original) const {
  for (const VaultPlaces& places : vault_places_) {
    if (resolved_or_none(places.original_path) != resolved_original) continue;
    auto vault_path = resolved_or_none(places.vault_path);
    if (vault_path && path_exists(*vault_path)) return vault_path;
  }
  return std::nullopt;
}
}  // namespace quillmere
