#include "web/api_desktop.h"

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

Response post_select_folder(const Request&, App&) try {
  const std::string folder = select_folder();
  return json_response_from_writer([&](JsonWriter& writer) {
    writer.begin_object();
    writer.member("folder", folder);
    writer.end_object();
  });
} catch (const SelectionCancelled& e) {
  return json_error(http::status::bad_request, "selection_cancelled", e.what());
} catch (const std::exception& e) {
  return json_error(http::status::internal_server_error, "select_folder_failed", e.what());
}

Response post_reveal_in_finder(const Request& request, App& app) {
  Json body;
  try {
    body = read_json(request);
  } catch (const ValidationError& e) {
    return json_error(http::status::bad_request, "invalid_request", e.what());
  }
  const std::string scan_id = trim_blanks(member_text(body, "scan_id"));
  const std::string requested = trim_blanks(member_text(body, "path"));
  if (scan_id.empty() || requested.empty()) {
    return json_error(http::status::bad_request, "invalid_request",
                      "scan_id and path are required.");
  }
  const auto review_folder = app.scans.get_review_folder(scan_id);
  if (!review_folder) return json_error(http::status::not_found, "Scan not found.");
  try {
    const std::string revealed = reveal_in_finder(*review_folder, requested);
    return json_response_from_writer([&](JsonWriter& writer) {
      writer.begin_object();
      writer.member("revealed", revealed);
      writer.end_object();
    });
  } catch (const ValidationError& e) {
    return json_error(http::status::bad_request, "invalid_request", e.what());
  } catch (const NotFoundError& e) {
    return json_error(http::status::not_found, "not_found", e.what());
  } catch (const std::exception& e) {
    return json_error(http::status::internal_server_error, "reveal_failed", e.what());
  }
}

Response post_open_privacy_settings(const Request&, App&) try {
  const PrivacySettingsOutcome outcome = open_privacy_settings();
  return json_response_from_writer([&](JsonWriter& writer) {
    writer.begin_object();
    writer.member("opened", outcome.opened);
    writer.member("message", outcome.message);
    writer.end_object();
  });
} catch (const std::exception& e) {
  return json_error(http::status::internal_server_error, "open_privacy_settings_failed", e.what());
}
}  // namespace quillmere
