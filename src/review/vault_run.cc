/*
 * Turns the outcome of each handled vault entry into a log line plus either a counted change or a
 * skip record. finish_entry tells the checkpoints about the change first and then logs it, while
 * skip counts no change. run_outcome_json puts both lists and their sizes into one answer.
 */
#include "review/vault_run.h"

#include <utility>

#include "foundation/errors.h"

namespace quillmere {
Json entry_member_or_null(const Json& entry, const char* name) {
  auto it = entry.find(name);
  return it == entry.end() ? Json() : *it;
}

std::string moved_entry_text(const Json& entry, const char* name) {
  auto it = entry.find(name);
  if (it == entry.end() || !it->is_string()) {
    throw Error(std::string("A moved entry of restore_map.json has no ") + name + ".");
  }
  return it->get<std::string>();
}

Json run_outcome_json(const std::string& done, const std::vector<Json>& done_entries,
                      const std::vector<Json>& skipped) {
  Json json = Json::object();
  // With `done` as "restored" the keys are "restored_count" and "restored"; "skipped" is taken by
  // the other list.
  json[done + "_count"] = done_entries.size();
  json["skipped_count"] = skipped.size();
  json[done] = done_entries;
  json["skipped"] = skipped;
  return json;
}

// The folder text and the map are held by reference, so both must outlive the run. The checkpoint
// callback captures `this`, so the run must stay at one address.
VaultRun::VaultRun(const std::string& review_folder, Json& map, SaveMap save, LogLine log)
    : review_folder_(review_folder),
      map_(map),
      log_(log),
      checkpoints_([this, save] { save(review_folder_, map_); }) {}

void VaultRun::finish_entry(const Json& entry, const std::string& action,
                            const std::string& result) {
  checkpoints_.entry_changed();
  log(action, entry, result);
}

void VaultRun::skip(const Json& entry, const std::string& reason, const char* action) {
  Json record = Json::object();
  record["group_id"] = entry_member_or_null(entry, "group_id");
  record["original_path"] = entry_member_or_null(entry, "original_path");
  record["vault_path"] = entry_member_or_null(entry, "vault_path");
  record["reason"] = reason;
  skipped_.push_back(std::move(record));
  log(action, entry, reason);
}
}  // namespace quillmere
