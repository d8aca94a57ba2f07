// The three routes that reach the desktop: the folder picker, revealing a scan's file in the
// file manager, and the privacy-settings shortcut. None of them changes any state.
#pragma once
#include "web/app.h"

namespace quillmere {
// POST "/api/select-folder" (body not read): 200 {"folder"}; 400 "selection_cancelled";
// 500 "select_folder_failed". Blocks its request thread while the picker is open.
Response post_select_folder(const Request& request, App& app);
// POST "/api/reveal-in-finder" with {"scan_id", "path"}: 200 {"revealed"}; 400
// "invalid_request"; 404 {"error": "Scan not found."} or "not_found"; 500 "reveal_failed".
Response post_reveal_in_finder(const Request& request, App& app);
// POST "/api/open-privacy-settings" (body not read): 200 {"opened", "message"}, also when
// nothing could be opened; 500 "open_privacy_settings_failed" for any other failure.
Response post_open_privacy_settings(const Request& request, App& app);

// A body member as text: a text as it is, null or a missing member as "", any other value as
// its compact JSON text (5, true, [1]).
std::string member_text(const Json& body, const char* key);
}  // namespace quillmere
