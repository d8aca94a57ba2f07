// Which requests the loopback server answers at all. A web page the user visits elsewhere can
// make the browser send requests to 127.0.0.1, and a page on a name that re-points to
// 127.0.0.1 (DNS rebinding) could even read the answers; both are refused before routing.
#pragma once
#include <optional>
#include <string>
#include "web/request_body.h"

namespace quillmere {
// nullopt when the request may be served; otherwise the sentence of its 403 refusal:
// - the Host header must be exactly "127.0.0.1:<port>" or "localhost:<port>" (host part in
//   any letter case);
// - a POST with an Origin header must come from "http://" + that Host;
// - a POST with a Sec-Fetch-Site header must be "same-origin" or "none".
// Plain clients (curl, scripts) send neither Origin nor Sec-Fetch-Site and pass.
std::optional<std::string> refusal_reason(const Request& request, int port);
}  // namespace quillmere
