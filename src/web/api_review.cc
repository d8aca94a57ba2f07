#include "web/api_review.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "foundation/plain_text.h"
#include "review/action_progress.h"
#include "review/approvals.h"
#include "review/review_lock.h"
#include "review/vault_move.h"
#include "review/vault_purge.h"
#include "review/vault_recovery.h"
#include "review/vault_restore.h"
#include "web/api_storage.h"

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

std::optional<std::string> find_review_folder(const Request& request, App& app) {
  return app.scans.get_review_folder(path_param(request, "scan_id"));
}

// How every review action answers a failure once its scan was found: the user's to mend is 400,
// anything else (a missing report too) is 500.
template <typename Answer>
Response answer_review_action(Answer answer) try {
  return answer();
} catch (const ValidationError& e) {
  return json_error(http::status::bad_request, "invalid_request", e.what());
} catch (const std::exception& e) {
  return json_error(http::status::internal_server_error, "action_failed", e.what());
}

// The steps the actions share: find the scan (before the body is read), read the body, then run
// `act` with the review folder and the body while holding the folder's lock. `act` validates the
// members it uses, acts and answers.
template <typename Act>
Response review_action(const Request& request, App& app, Act act) {
  const std::optional<std::string> review_folder = find_review_folder(request, app);
  if (!review_folder) return scan_not_found();
  return answer_review_action([&] {
    const Json body = read_json(request);
    ReviewFolderLock lock(*review_folder);  // taken after the body: a slow client holds nothing
    // Counted once the files are where the action left them, also when it failed part way.
    const struct Ended {
      ~Ended() { note_review_action_ended(); }
    } ended;
    // A run cut short by a crash may have left the records behind the vault.
    recover_review_folder(*review_folder);
    Response response = act(*review_folder, body);
    note_review_folder_settled(*review_folder);
    return response;
  });
}
}  // namespace

Response post_approve_group(const Request& request, App& app) {
  return review_action(request, app, [](const std::string& review_folder, const Json& body) {
    const std::string group_id = group_id_of(body);
    return summary_answer(approve_group(review_folder, group_id));
  });
}

Response post_ignore_group(const Request& request, App& app) {
  return review_action(request, app, [](const std::string& review_folder, const Json& body) {
    const std::string group_id = group_id_of(body);
    return summary_answer(ignore_group(review_folder, group_id));
  });
}

Response post_approve_groups(const Request& request, App& app) {
  return review_action(request, app, [](const std::string& review_folder, const Json& body) {
    const std::vector<std::string> group_ids = group_ids_of(body);
    return summary_answer(approve_groups(review_folder, group_ids));
  });
}

Response post_ignore_groups(const Request& request, App& app) {
  return review_action(request, app, [](const std::string& review_folder, const Json& body) {
    const std::vector<std::string> group_ids = group_ids_of(body);
    return summary_answer(ignore_groups(review_folder, group_ids));
  });
}

Response post_approve_confirmed(const Request& request, App& app) {
  return review_action(request, app, [](const std::string& review_folder, const Json&) {
    return summary_answer(approve_confirmed(review_folder));
  });
}

Response post_move_approved(const Request& request, App& app) {
  return review_action(request, app, [](const std::string& review_folder, const Json&) {
    const MoveOutcome outcome = move_approved_duplicates(review_folder);
    return outcome_answer("move", to_json(outcome), review_folder);
  });
}

Response post_restore_moved(const Request& request, App& app) {
  return review_action(request, app, [](const std::string& review_folder, const Json&) {
    const RestoreOutcome outcome = restore_moved_files(review_folder);
    return outcome_answer("restore", to_json(outcome), review_folder);
  });
}

Response post_purge_vault(const Request& request, App& app) {
  return review_action(request, app, [](const std::string& review_folder, const Json& body) {
    const std::string phrase = text_member(body, "confirmation_phrase", false);  // kept as sent
    const PurgeOutcome outcome = purge_moved_vault_files(review_folder, phrase);
    return outcome_answer("purge", to_json(outcome), review_folder);
  });
}

Response post_unknown_scan_action(const Request& request, App& app) {
  const std::optional<std::string> review_folder = find_review_folder(request, app);
  if (!review_folder) return scan_not_found();
  return answer_review_action([&] {
    read_json(request);  // a bad body is answered 400 also for an action that does not exist
    return json_error(http::status::not_found, "Unknown scan action.");
  });
}

Response get_approvals(const Request& request, App& app) {
  const std::optional<std::string> review_folder = find_review_folder(request, app);
  if (!review_folder) return scan_not_found();
  try {
    ReviewFolderLock lock(*review_folder);
    return summary_answer(approval_summary(*review_folder));
  } catch (const std::exception& e) {
    return json_error(http::status::internal_server_error, "approval_state_failed", e.what());
  }
}

Response get_action_progress(const Request& request, App& app) {
  const std::optional<std::string> review_folder = find_review_folder(request, app);
  if (!review_folder) return scan_not_found();
  const std::optional<ActionFigures> figures = action_progress(*review_folder);
  if (!figures) return json_error(http::status::not_found, "No action is running.");
  Json answer = Json::object();
  answer["action"] = figures->action;
  answer["done"] = figures->done;
  answer["total"] = figures->total;
  return json_response(answer);
}
}  // namespace quillmere
