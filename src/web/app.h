// The process-wide state every request handler receives, and the handler signature.
// One App is built at start-up, before the server accepts its first connection, and lives
// until the process ends; request threads share it, so each member guards its own state.
#pragma once
#include "web/request_body.h"
#include "web/responses.h"

namespace quillmere {
struct App {
  // The scan store (reports found under the home folder), the background scan job manager and
  // the page template renderer are members here, built in that order at start-up.
};

// A route handler: reads the request (and its body, when it needs one) and returns the answer.
// Failures it does not catch are answered 500 by the server.
using Handler = Response (*)(const Request& request, App& app);
}  // namespace quillmere
