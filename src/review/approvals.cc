#include "review/approvals.h"

#include <unordered_map>

#include "foundation/atomic_file.h"
#include "foundation/clock.h"
#include "foundation/errors.h"
#include "foundation/paths.h"
#include "foundation/records.h"
#include "foundation/settings.h"
#include "review/large_json.h"
#include "review/report_index.h"
#include "review/restore_map.h"
#include "review/review_files.h"
#include "review/review_lock.h"

namespace quillmere {
namespace {
constexpr const char* NAME_COLLISION_REFUSAL =
    "Name-collision groups are report-only and cannot be approved.";

// Parsed approval states by file content. A state with 100,000 decisions is 25 MB of JSON whose
// parsing takes far longer than a click may; a copy of the parsed value is cheap.
FileCache<std::shared_ptr<const Json>> state_cache(2);

std::string now_text() { return isoformat(now_local()); }

Json read_state(const std::string& path) {
  return *read_cached(state_cache, path, [](const std::string& text) {
    return std::make_shared<const Json>(parse_large_json(text));
  });
}

bool is_usable_state(const Json& state) {
  if (!state.is_object()) return false;
  auto groups = state.find("groups");
  return groups != state.end() && groups->is_object();
}

// The state on disk, or a new one saved in its place; the report index must be loaded first.
Json state_for(const std::string& review_folder, const ReportIndex& report) {
  const std::string path = approval_state_path(review_folder);
  if (path_exists(path)) {
    Json state = read_state(path);
    if (is_usable_state(state)) return state;
  }
  Json state = Json::object();
  state["scan_id"] = report.scan_id;
  state["updated_at"] = now_text();
  state["groups"] = Json::object();
  state["note"] = APPROVAL_STATE_NOTE;
  save_approval_state(review_folder, state);
  return state;
}

const ReportGroupFacts& known_group(const ReportIndex& report, const std::string& group_id) {
  const ReportGroupFacts* group = report.find(group_id);
  if (group == nullptr) throw ValidationError("Unknown group_id: " + group_id);
  return *group;
}

void refuse_name_collision(const ReportGroupFacts& group) {
  if (group.classification.is_string() && group.classification == NAME_COLLISION) {
    throw ValidationError(NAME_COLLISION_REFUSAL);
  }
}

Json approved_entry(const ReportGroupFacts& group, const std::string& approved_at) {
  Json entry = Json::object();
  entry["status"] = APPROVED;
  entry["approved_at"] = approved_at;
  entry["approved_duplicate_paths"] = group.duplicate_paths;
  entry["classification"] = group.classification;
  entry["confidence"] = group.confidence;
  return entry;
}

Json ignored_entry(const ReportGroupFacts& group, const std::string& ignored_at) {
  Json entry = Json::object();
  entry["status"] = IGNORED;
  entry["ignored_at"] = ignored_at;
  entry["approved_duplicate_paths"] = Json::array();
  entry["classification"] = group.classification;
  entry["confidence"] = group.confidence;
  return entry;
}

const char* status_of(const Json& entry) {
  if (!entry.is_object()) return UNREVIEWED;
  auto status = entry.find("status");
  if (status == entry.end() || !status->is_string()) return UNREVIEWED;
  return status->get_ref<const std::string&>().c_str();
}

// The summary of a state that is exactly what the file holds (just read, or just saved under
// the folder's lock), with the restore map's totals read from disk.
Json summary_of(const std::string& review_folder, Json state) {
  std::int64_t approved = 0, ignored = 0, moved = 0, purged = 0, restored = 0, approved_files = 0;
  for (const auto& [group_id, entry] : state["groups"].items()) {
    const std::string status = status_of(entry);
    if (status == APPROVED) {
      ++approved;
      auto paths = entry.find("approved_duplicate_paths");
      if (paths != entry.end() && paths->is_array()) {
        approved_files += static_cast<std::int64_t>(paths->size());
      }
    } else if (status == IGNORED) {
      ++ignored;
    } else if (status == MOVED) {
      ++moved;
    } else if (status == PURGED) {
      ++purged;
    } else if (status == RESTORED) {
      ++restored;
    }
  }
  const RestoreMapTotals vault = restore_map_totals(review_folder);
  Json counts = Json::object();
  counts["approved_groups"] = approved;
  counts["ignored_groups"] = ignored;
  counts["moved_groups"] = moved;
  counts["purged_groups"] = purged;
  counts["restored_groups"] = restored;
  counts["approved_files"] = approved_files;
  counts["recovered_bytes"] = vault.recovered_bytes;
  counts["cleaned_bytes"] = vault.cleaned_bytes;
  counts["recovered_files"] = vault.recovered_files;
  counts["cleaned_files"] = vault.cleaned_files;
  Json summary = Json::object();
  summary["state"] = std::move(state);
  summary["counts"] = std::move(counts);
  return summary;
}


// Decides a list of groups in memory and saves once, so a refusal leaves the file untouched.
template <typename MakeEntry>
Json decide_all(const std::string& review_folder, const std::vector<std::string>& group_ids,
                bool refuse_collisions, MakeEntry make_entry) {
  ReviewFolderLock lock(review_folder);
  const auto report = load_report_index(review_folder);
  Json state = state_for(review_folder, *report);
  const std::string decided_at = now_text();
  MemberIndex entries(state["groups"]);  // a new id goes to the end, a known one keeps its place
  for (const std::string& group_id : group_ids) {
    const ReportGroupFacts& group = known_group(*report, group_id);
    if (refuse_collisions) refuse_name_collision(group);
    entries[group_id] = make_entry(group, decided_at);
  }
  save_approval_state(review_folder, state);
  return summary_of(review_folder, std::move(state));
}

// One group: both refusals come before the state is read, so a refused call writes nothing.
template <typename MakeEntry>
Json decide_one(const std::string& review_folder, const std::string& group_id,
                bool refuse_collisions, MakeEntry make_entry) {
  ReviewFolderLock lock(review_folder);
  const auto report = load_report_index(review_folder);
  const ReportGroupFacts& group = known_group(*report, group_id);
  if (refuse_collisions) refuse_name_collision(group);
  Json state = state_for(review_folder, *report);
  MemberIndex entries(state["groups"]);
  entries[group_id] = make_entry(group, now_text());
  save_approval_state(review_folder, state);
  return summary_of(review_folder, std::move(state));
}

// The group's entry for a mark: created empty at the end when missing; an entry that is not an
// object (a hand-edited file) is replaced by an empty one in its place.
template <typename SetKeys>
void mark(const std::string& review_folder, const std::string& group_id, SetKeys set_keys) {
  ReviewFolderLock lock(review_folder);
  const auto report = load_report_index(review_folder);
  Json state = state_for(review_folder, *report);
  Json& entry = MemberIndex(state["groups"])[group_id];
  if (!entry.is_object()) entry = Json::object();
  set_keys(entry, now_text());
  save_approval_state(review_folder, state);
}
}  // namespace

std::string report_path_for_scan(const std::string& review_folder) {
  return join_path(review_folder, "01_Reports/quillmere_report.json");
}

std::string approval_state_path(const std::string& review_folder) {
  return join_path(review_folder, APPROVAL_STATE_RELATIVE_PATH);
}

Json load_report(const std::string& review_folder) {
  const std::string path = report_path_for_scan(review_folder);
  if (!path_exists(path)) throw NotFoundError("Quillmere report not found: " + path);
  Json report = read_json_file(path);
  if (!report.is_object() || !report.contains("groups")) {
    throw ValidationError("Invalid Quillmere report format.");
  }
  return report;
}

Json ensure_approval_state(const std::string& review_folder) {
  ReviewFolderLock lock(review_folder);
  return state_for(review_folder, *load_report_index(review_folder));
}

void save_approval_state(const std::string& review_folder, Json& state) {
  state["updated_at"] = now_text();
  const std::string path = approval_state_path(review_folder);
  struct stat written {};
  try {
    write_json_file_atomically(path, state, &written);
  } catch (...) {
    state_cache.forget(path);
    throw;
  }
  // What was just written is what the file holds, so the next action need not parse it again.
  state_cache.store(path, identity_of(written), std::make_shared<const Json>(state));
}

Json approval_summary(const std::string& review_folder) {
  ReviewFolderLock lock(review_folder);
  return summary_of(review_folder, ensure_approval_state(review_folder));
}

Json approve_group(const std::string& review_folder, const std::string& group_id) {
  return decide_one(review_folder, group_id, true, approved_entry);
}

Json ignore_group(const std::string& review_folder, const std::string& group_id) {
  return decide_one(review_folder, group_id, false, ignored_entry);
}

Json approve_groups(const std::string& review_folder, const std::vector<std::string>& group_ids) {
  return decide_all(review_folder, group_ids, true, approved_entry);
}

Json ignore_groups(const std::string& review_folder, const std::vector<std::string>& group_ids) {
  return decide_all(review_folder, group_ids, false, ignored_entry);
}

Json approve_confirmed(const std::string& review_folder) {
  ReviewFolderLock lock(review_folder);
  const auto report = load_report_index(review_folder);
  Json state = state_for(review_folder, *report);
  const std::string approved_at = now_text();
  MemberIndex entries(state["groups"]);
  for (const ReportGroupFacts& group : report->groups) {
    if (group.classification.is_string() && group.classification == CONFIRMED) {
      entries[group.group_id] = approved_entry(group, approved_at);
    }
  }
  save_approval_state(review_folder, state);
  return summary_of(review_folder, std::move(state));
}

void mark_group_moved(const std::string& review_folder, const std::string& group_id,
                      const std::vector<std::string>& moved_paths) {
  mark(review_folder, group_id, [&](Json& entry, const std::string& now) {
    entry["status"] = MOVED;
    entry["moved_at"] = now;
    entry["moved_duplicate_paths"] = moved_paths;
  });
}

void mark_group_restored(const std::string& review_folder, const std::string& group_id) {
  mark(review_folder, group_id, [](Json& entry, const std::string& now) {
    entry["status"] = RESTORED;
    entry["restored_at"] = now;
  });
}

void mark_group_purged(const std::string& review_folder, const std::string& group_id) {
  mark(review_folder, group_id, [](Json& entry, const std::string& now) {
    entry["status"] = PURGED;
    entry["purged_at"] = now;
  });
}

std::vector<Json> approved_groups(const Json& report, const Json& state) {
  std::unordered_map<std::string, const Json*> by_id;
  if (report.contains("groups") && report["groups"].is_array()) {
    for (const Json& group : report["groups"]) {
      auto id = group.is_object() ? group.find("group_id") : group.end();
      if (group.is_object() && id != group.end() && id->is_string()) {
        by_id.try_emplace(id->get<std::string>(), &group);
      }
    }
  }
  std::vector<Json> groups;
  if (!is_usable_state(state)) return groups;
  for (const auto& [group_id, entry] : state["groups"].items()) {
    if (std::string(status_of(entry)) != APPROVED) continue;
    auto group = by_id.find(group_id);
    if (group != by_id.end()) groups.push_back(*group->second);
  }
  return groups;
}
}  // namespace quillmere
