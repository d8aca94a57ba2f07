#include "review/approvals.h"

#include <algorithm>
#include <unordered_map>

#include "foundation/atomic_file.h"
#include "foundation/clock.h"
#include "foundation/errors.h"
#include "foundation/paths.h"
#include "foundation/records.h"
#include "foundation/large_json.h"
#include "foundation/settings.h"
#include "reports/report_reader.h"
#include "reports/review_folder.h"
#include "review/restore_map.h"
#include "review/review_files.h"
#include "review/review_lock.h"

namespace quillmere {
namespace {
constexpr const char* NAME_COLLISION_REFUSAL =
    "Name-collision groups are report-only and cannot be approved.";

// The text of a state as save_state wrote it; null for a state read from a file.
using SavedText = std::shared_ptr<const std::string>;

// A parsed approval state, and its text when this process wrote the file.
struct CachedState {
  std::shared_ptr<Json> state;
  SavedText text;
};

// Parsed approval states by file content. A state with 100,000 decisions is 25 MB of JSON whose
// parsing alone takes longer than a click may. An action that changes the state takes the parsed
// value out of the cache and, when nobody else still holds it, changes it in place.
FileCache<CachedState> state_cache(2);

std::string now_text() { return isoformat(now_local()); }

bool is_usable_state(const Json& state) {
  if (!state.is_object()) return false;
  auto groups = state.find("groups");
  return groups != state.end() && groups->is_object();
}

// Writes the state with a new `updated_at` and remembers it, with its text, as the file's
// content. Returns the text written.
SavedText save_state(const std::string& review_folder, const std::shared_ptr<Json>& state) {
  (*state)["updated_at"] = now_text();
  const std::string path = approval_state_path(review_folder);
  StringSink sink;
  struct stat written {};
  // The new text is about as long as the old file; growing a string of 25 MB step by step
  // would copy it several times over.
  if (::stat(path.c_str(), &written) == 0) sink.text().reserve(static_cast<std::size_t>(written.st_size) + 4096);
  JsonWriter writer(sink);
  writer.value(*state);
  auto text = std::make_shared<const std::string>(std::move(sink.text()));
  state_cache.forget(path);
  write_file_atomically(path, [&](JsonSink& sink) { sink.write(*text); }, &written);
  state_cache.store(path, identity_of(written), {state, text});
  return text;
}

// The state on disk, or a new one saved in its place; the caller holds the folder's lock and has
// read the report.
CachedState current_state(const std::string& review_folder, const ReportIndex& report) {
  const std::string path = approval_state_path(review_folder);
  if (path_exists(path)) {
    CachedState cached = read_cached(state_cache, path, [](const std::string& text) {
      return CachedState{std::make_shared<Json>(parse_large_json(text)), nullptr};
    });
    if (is_usable_state(*cached.state)) return cached;
  }
  auto state = std::make_shared<Json>(Json::object());
  (*state)["scan_id"] = report.scan_id;
  (*state)["updated_at"] = now_text();
  (*state)["groups"] = Json::object();
  (*state)["note"] = APPROVAL_STATE_NOTE;
  SavedText text = save_state(review_folder, state);
  return {std::move(state), std::move(text)};
}

// The state to change: out of the cache, so an action that fails half-way leaves no trace
// there, and copied only when a summary handed out earlier still shares it.
std::shared_ptr<Json> state_to_change(const std::string& review_folder, const ReportIndex& report) {
  std::shared_ptr<Json> state = current_state(review_folder, report).state;
  state_cache.forget(approval_state_path(review_folder));
  if (state.use_count() == 1) return state;
  return std::make_shared<Json>(*state);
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

std::string_view status_of(const Json& entry) {
  if (!entry.is_object()) return UNREVIEWED;
  auto status = entry.find("status");
  if (status == entry.end() || !status->is_string()) return UNREVIEWED;
  return status->get_ref<const std::string&>();
}

// The summary of a state that is exactly what the file holds (just read, or just saved under
// the folder's lock), with the restore map's totals read from disk.
ApprovalSummary summary_of(const std::string& review_folder, std::shared_ptr<const Json> state,
                           SavedText state_text = nullptr) {
  ApprovalCounts counts;
  for (const auto& [group_id, entry] : (*state)["groups"].items()) {
    const std::string_view status = status_of(entry);
    if (status == APPROVED) {
      ++counts.approved_groups;
      auto paths = entry.find("approved_duplicate_paths");
      if (paths != entry.end() && paths->is_array()) {
        counts.approved_files += static_cast<std::int64_t>(paths->size());
      }
    } else if (status == IGNORED) {
      ++counts.ignored_groups;
    } else if (status == MOVED) {
      ++counts.moved_groups;
    } else if (status == PURGED) {
      ++counts.purged_groups;
    } else if (status == RESTORED) {
      ++counts.restored_groups;
    }
  }
  const RestoreMapTotals vault = restore_map_totals(review_folder);
  counts.recovered_bytes = vault.recovered_bytes;
  counts.cleaned_bytes = vault.cleaned_bytes;
  counts.recovered_files = vault.recovered_files;
  counts.cleaned_files = vault.cleaned_files;
  return {std::move(state), counts, std::move(state_text)};
}

// Decides a list of groups in memory and saves once, so a refusal leaves the file untouched.
template <typename MakeEntry>
ApprovalSummary decide_all(const std::string& review_folder,
                           const std::vector<std::string>& group_ids, bool refuse_collisions,
                           MakeEntry make_entry) {
  ReviewFolderLock lock(review_folder);
  const auto report = load_report_index(review_folder);
  auto state = state_to_change(review_folder, *report);
  const std::string decided_at = now_text();
  MemberIndex entries((*state)["groups"]);  // a new id goes to the end, a known one keeps its place
  for (const std::string& group_id : group_ids) {
    const ReportGroupFacts& group = known_group(*report, group_id);
    if (refuse_collisions) refuse_name_collision(group);
    entries[group_id] = make_entry(group, decided_at);
  }
  SavedText text = save_state(review_folder, state);
  return summary_of(review_folder, std::move(state), std::move(text));
}

// One group: both refusals come before the state is read, so a refused call writes nothing.
template <typename MakeEntry>
ApprovalSummary decide_one(const std::string& review_folder, const std::string& group_id,
                           bool refuse_collisions, MakeEntry make_entry) {
  ReviewFolderLock lock(review_folder);
  const auto report = load_report_index(review_folder);
  const ReportGroupFacts& group = known_group(*report, group_id);
  if (refuse_collisions) refuse_name_collision(group);
  auto state = state_to_change(review_folder, *report);
  member_or_append((*state)["groups"], group_id) = make_entry(group, now_text());
  SavedText text = save_state(review_folder, state);
  return summary_of(review_folder, std::move(state), std::move(text));
}

// The group's entry for a mark: created empty at the end when missing; an entry that is not an
// object (a hand-edited file) is replaced by an empty one in its place.
template <typename SetKeys>
void mark(const std::string& review_folder, const std::string& group_id, SetKeys set_keys) {
  ReviewFolderLock lock(review_folder);
  const auto report = load_report_index(review_folder);
  auto state = state_to_change(review_folder, *report);
  Json& entry = member_or_append((*state)["groups"], group_id);
  if (!entry.is_object()) entry = Json::object();
  set_keys(entry, now_text());
  save_state(review_folder, state);
}
void write_counts(JsonWriter& writer, const ApprovalCounts& counts) {
  writer.begin_object();
  writer.member("approved_groups", counts.approved_groups);
  writer.member("ignored_groups", counts.ignored_groups);
  writer.member("moved_groups", counts.moved_groups);
  writer.member("purged_groups", counts.purged_groups);
  writer.member("restored_groups", counts.restored_groups);
  writer.member("approved_files", counts.approved_files);
  writer.member("recovered_bytes", counts.recovered_bytes);
  writer.member("cleaned_bytes", counts.cleaned_bytes);
  writer.member("recovered_files", counts.recovered_files);
  writer.member("cleaned_files", counts.cleaned_files);
  writer.end_object();
}

// Appends a JSON text of the file format one level deeper: two more spaces after each line
// feed. Line feeds inside strings are written escaped, so every one in the text breaks a line.
void append_nested(std::string& out, std::string_view text) {
  for (std::size_t start = 0;;) {
    const std::size_t line_end = text.find('\n', start);
    if (line_end == std::string_view::npos) {
      out.append(text.substr(start));
      return;
    }
    out.append(text.substr(start, line_end + 1 - start));
    out.append("  ");
    start = line_end + 1;
  }
}
}  // namespace

void write_members(JsonWriter& writer, const ApprovalSummary& summary) {
  writer.key("state");
  writer.value(*summary.state);
  writer.key("counts");
  write_counts(writer, summary.counts);
}

void write_json(JsonWriter& writer, const ApprovalSummary& summary) {
  writer.begin_object();
  write_members(writer, summary);
  writer.end_object();
}

std::string summary_text(const ApprovalSummary& summary) {
  StringSink sink;
  JsonWriter writer(sink);
  if (!summary.state_text) {
    write_json(writer, summary);
    return std::move(sink.text());
  }
  write_counts(writer, summary.counts);
  // The writer's own texts, placed one level deeper: the same bytes it would write for the
  // whole summary, without writing 25 MB of state a second time.
  const std::string_view state = *summary.state_text;
  const std::string_view counts = sink.text();
  const auto line_feeds = std::count(state.begin(), state.end(), '\n') + std::count(counts.begin(), counts.end(), '\n');
  std::string text;
  text.reserve(state.size() + counts.size() + 2 * static_cast<std::size_t>(line_feeds) + 64);
  text = "{\n  \"state\": ";
  append_nested(text, state);
  text += ",\n  \"counts\": ";
  append_nested(text, counts);
  text += "\n}";
  return text;
}

Json to_json(const ApprovalSummary& summary) {
  const ApprovalCounts& c = summary.counts;
  Json counts = Json::object();
  counts["approved_groups"] = c.approved_groups;
  counts["ignored_groups"] = c.ignored_groups;
  counts["moved_groups"] = c.moved_groups;
  counts["purged_groups"] = c.purged_groups;
  counts["restored_groups"] = c.restored_groups;
  counts["approved_files"] = c.approved_files;
  counts["recovered_bytes"] = c.recovered_bytes;
  counts["cleaned_bytes"] = c.cleaned_bytes;
  counts["recovered_files"] = c.recovered_files;
  counts["cleaned_files"] = c.cleaned_files;
  Json json = Json::object();
  json["state"] = *summary.state;
  json["counts"] = std::move(counts);
  return json;
}

Json ensure_approval_state(const std::string& review_folder) {
  ReviewFolderLock lock(review_folder);
  return *current_state(review_folder, *load_report_index(review_folder)).state;
}

void save_approval_state(const std::string& review_folder, Json& state) {
  auto saved = std::make_shared<Json>(std::move(state));
  save_state(review_folder, saved);
  state = *saved;
}

ApprovalSummary approval_summary(const std::string& review_folder) {
  ReviewFolderLock lock(review_folder);
  CachedState current = current_state(review_folder, *load_report_index(review_folder));
  return summary_of(review_folder, std::move(current.state), std::move(current.text));
}

ApprovalSummary approve_group(const std::string& review_folder, const std::string& group_id) {
  return decide_one(review_folder, group_id, true, approved_entry);
}

ApprovalSummary ignore_group(const std::string& review_folder, const std::string& group_id) {
  return decide_one(review_folder, group_id, false, ignored_entry);
}

ApprovalSummary approve_groups(const std::string& review_folder,
                               const std::vector<std::string>& group_ids) {
  return decide_all(review_folder, group_ids, true, approved_entry);
}

ApprovalSummary ignore_groups(const std::string& review_folder,
                              const std::vector<std::string>& group_ids) {
  return decide_all(review_folder, group_ids, false, ignored_entry);
}

ApprovalSummary approve_confirmed(const std::string& review_folder) {
  ReviewFolderLock lock(review_folder);
  const auto report = load_report_index(review_folder);
  auto state = state_to_change(review_folder, *report);
  const std::string approved_at = now_text();
  MemberIndex entries((*state)["groups"]);
  for (const ReportGroupFacts& group : report->groups) {
    if (group.classification.is_string() && group.classification == CONFIRMED) {
      entries[group.group_id] = approved_entry(group, approved_at);
    }
  }
  SavedText text = save_state(review_folder, state);
  return summary_of(review_folder, std::move(state), std::move(text));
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
    if (status_of(entry) != APPROVED) continue;
    auto group = by_id.find(group_id);
    if (group != by_id.end()) groups.push_back(*group->second);
  }
  return groups;
}
}  // namespace quillmere
