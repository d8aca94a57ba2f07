#include "web/api_review.h"

#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "foundation/plain_text.h"
#include "review/approvals.h"
#include "review/review_lock.h"
#include "review/vault_move.h"
#include "review/vault_purge.h"
#include "review/vault_recovery.h"
#include "review/vault_restore.h"

namespace quillmere {
namespace {
// A body member that must be a JSON text: absent counts as empty; any other kind of value is
// refused rather than turned into text, so `5` or `null` never becomes an id by accident.
std::string text_member(const Json& body, const char* name, bool trim) {
  auto member = body.find(name);
  if (member == body.end()) return {};
  if (!member->is_string()) throw ValidationError(std::string(name) + " must be a text.");
  const auto& text = member->get_ref<const std::string&>();
  return trim ? std::string(trim_white_space(text)) : text;
}

std::string group_id_of(const Json& body) {
  std::string group_id = text_member(body, "group_id", true);
  if (group_id.empty()) throw ValidationError("group_id is required.");
  return group_id;
}

// Absent counts as []; blank ids are dropped; order and repeats stay as sent.
std::vector<std::string> group_ids_of(const Json& body) {
  std::vector<std::string> group_ids;
  auto member = body.find("group_ids");
  if (member != body.end()) {
    if (!member->is_array()) throw ValidationError("group_ids must be a list.");
    for (const Json& element : *member) {
      if (!element.is_string()) throw ValidationError("Every element of group_ids must be a text.");
      std::string group_id(trim_white_space(element.get_ref<const std::string&>()));
      if (!group_id.empty()) group_ids.push_back(std::move(group_id));
    }
  }
  if (group_ids.empty()) throw ValidationError("At least one group_id is required.");
  return group_ids;
}

Response summary_answer(const ApprovalSummary& summary) {
  Response response;
  response.body = summary_text(summary);
  response.headers = {{"Content-Type", "application/json; charset=utf-8"},
                      {"Content-Length", std::to_string(response.body.size())}};
  return response;
}

Response approve_one(const std::string& review_folder, const Json& body) {
  return summary_answer(approve_group(review_folder, group_id_of(body)));
}
Response ignore_one(const std::string& review_folder, const Json& body) {
  return summary_answer(ignore_group(review_folder, group_id_of(body)));
}
Response approve_list(const std::string& review_folder, const Json& body) {
  return summary_answer(approve_groups(review_folder, group_ids_of(body)));
}
Response ignore_list(const std::string& review_folder, const Json& body) {
  return summary_answer(ignore_groups(review_folder, group_ids_of(body)));
}
Response approve_all_confirmed(const std::string& review_folder, const Json&) {
  return summary_answer(approve_confirmed(review_folder));
}

// The outcome under `key`, then "state" and "counts" of the summary read afresh, so that the
// counts include what the operation just did.
Response outcome_answer(const char* key, const Json& outcome, const std::string& review_folder) {
  const ApprovalSummary summary = approval_summary(review_folder);
  return json_response_from_writer([&](JsonWriter& writer) {
    writer.begin_object();
    writer.member(key, outcome);
    write_members(writer, summary);
    writer.end_object();
  });
}

Response move_approved(const std::string& review_folder, const Json&) {
  return outcome_answer("move", to_json(move_approved_duplicates(review_folder)), review_folder);
}
Response restore_moved(const std::string& review_folder, const Json&) {
  return outcome_answer("restore", to_json(restore_moved_files(review_folder)), review_folder);
}
Response purge_vault(const std::string& review_folder, const Json& body) {
  const std::string phrase = text_member(body, "confirmation_phrase", false);  // never trimmed
  return outcome_answer("purge", to_json(purge_moved_vault_files(review_folder, phrase)),
                        review_folder);
}

// The actions by name (compared exactly). Each runs while the route holds the review folder's
// lock; its ValidationErrors are answered 400, anything else 500.
struct ScanAction {
  std::string_view name;
  Response (*run)(const std::string& review_folder, const Json& body);
};
constexpr ScanAction SCAN_ACTIONS[] = {
    {"approve-group", approve_one},
    {"ignore-group", ignore_one},
    {"approve-groups", approve_list},
    {"ignore-groups", ignore_list},
    {"approve-confirmed", approve_all_confirmed},
    {"move-approved", move_approved},
    {"restore", restore_moved},
    {"purge-vault", purge_vault},
};

const ScanAction* find_action(std::string_view name) {
  for (const ScanAction& action : SCAN_ACTIONS) {
    if (action.name == name) return &action;
  }
  return nullptr;
}
}  // namespace

Response post_scan_action(const Request& request, App& app) {
  const std::optional<std::string> review_folder =
      app.scans.get_review_folder(path_param(request, "scan_id"));
  if (!review_folder) return json_error(http::status::not_found, "Scan not found.");
  try {
    const Json body = read_json(request);  // for every action, so a bad body is always 400
    const ScanAction* action = find_action(path_param(request, "action"));
    if (!action) return json_error(http::status::not_found, "Unknown scan action.");
    ReviewFolderLock lock(*review_folder);  // taken after the body: a slow client holds nothing
    // A run cut short by a crash may have left the records behind the vault.
    recover_review_folder(*review_folder);
    Response response = action->run(*review_folder, body);
    note_review_folder_settled(*review_folder);
    return response;
  } catch (const ValidationError& e) {
    return json_error(http::status::bad_request, "invalid_request", e.what());
  } catch (const std::exception& e) {
    return json_error(http::status::internal_server_error, "action_failed", e.what());
  }
}

Response get_approvals(const Request& request, App& app) {
  const std::optional<std::string> review_folder =
      app.scans.get_review_folder(path_param(request, "scan_id"));
  if (!review_folder) return json_error(http::status::not_found, "Scan not found.");
  try {
    ReviewFolderLock lock(*review_folder);
    return summary_answer(approval_summary(*review_folder));
  } catch (const std::exception& e) {
    return json_error(http::status::internal_server_error, "approval_state_failed", e.what());
  }
}
}  // namespace quillmere
