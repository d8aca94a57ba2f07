/*
 * Answers the desktop requests by calling the folder picker, the file manager or the privacy
 * settings and writing the outcome as a small JSON object. Each handler runs its work as a
 * callable inside answer_desktop_route(), which turns a thrown exception into an error response.
 * Only the reveal route reads a body and looks up a scan; it does both before it touches the
 * desktop.
 */
#include "web/api_desktop.h"

#include <optional>
#include <string>
#include "desktop/finder_reveal.h"
#include "desktop/folder_picker.h"
#include "desktop/privacy_settings.h"
#include "foundation/errors.h"
#include "foundation/plain_text.h"
#include "web/url_query.h"

namespace quillmere {
std::string member_text(const Json& body, const char* key) {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

namespace {
// How the desktop routes answer a failure of each kind; `failure_code` names the route's own 500.
Response desktop_failure(const std::exception& failure, const char* failure_code) {
  // The tests go by dynamic type and the first match wins, so a class derived from one of these
  // kinds gets the same answer. What matches none of them falls through to the route's own 500.
  if (dynamic_cast<const SelectionCancelled*>(&failure)) {
    return json_error(http::status::bad_request, "selection_cancelled", failure.what());
  }
  if (dynamic_cast<const ValidationError*>(&failure)) {
    return json_error(http::status::bad_request, "invalid_request", failure.what());
  }
  if (dynamic_cast<const NotFoundError*>(&failure)) {
    return json_error(http::status::not_found, "not_found", failure.what());
  }
  return json_error(http::status::internal_server_error, failure_code, failure.what());
}

// The try covers the whole function body, so an exception from any step of `answer` ends here,
// while a Response it returns, an error one too, passes through unchanged.
template <typename Answer>
Response answer_desktop_route(const char* failure_code, Answer answer) try {
  return answer();
} catch (const std::exception& e) {
  return desktop_failure(e, failure_code);
}

struct RevealRequest {
  std::string scan_id;
  std::string path;
};

// Throws ValidationError for a missing scan_id or path.
RevealRequest reveal_request_from_body(const Json& body) {
  // Trimming comes before the check, so a path of blanks counts as missing. A number is accepted
  // as its text: {"scan_id": 5, "path": "a"} looks up scan "5".
  RevealRequest reveal{trim_blanks(member_text(body, "scan_id")),
                       trim_blanks(member_text(body, "path"))};
  if (reveal.scan_id.empty() || reveal.path.empty()) {
    throw ValidationError("scan_id and path are required.");
  }
  return reveal;
}

Response one_member_answer(const char* key, const std::string& value) {
  return json_response_from_writer([&](JsonWriter& writer) {
    writer.begin_object();
    writer.member(key, value);
    writer.end_object();
  });
}
}  // namespace

Response post_select_folder(const Request&, App&) {
  return answer_desktop_route("select_folder_failed",
                              [] { return one_member_answer("folder", select_folder()); });
}

Response post_reveal_in_finder(const Request& request, App& app) {
  Json body;
  try {
    // Read outside answer_desktop_route(), which would catch every std::exception and answer it;
    // here only a ValidationError is answered and other failures leave the handler.
    body = read_json(request);
  } catch (const ValidationError& e) {  // a connection lost meanwhile is the server's to end
    return desktop_failure(e, "reveal_failed");
  }
  return answer_desktop_route("reveal_failed", [&] {
    const RevealRequest reveal = reveal_request_from_body(body);
    const std::optional<std::string> review_folder = app.scans.get_review_folder(reveal.scan_id);
    if (!review_folder) return scan_not_found();
    return one_member_answer("revealed", reveal_in_finder(*review_folder, reveal.path));
  });
}

Response post_open_privacy_settings(const Request&, App&) {
  return answer_desktop_route("open_privacy_settings_failed", [] {
    const PrivacySettingsOutcome outcome = open_privacy_settings();
    return json_response_from_writer([&](JsonWriter& writer) {
      writer.begin_object();
      writer.member("opened", outcome.opened);
      writer.member("message", outcome.message);
      writer.end_object();
    });
  });
}
}  // namespace quillmere
