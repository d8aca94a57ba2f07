// The review action routes: the user's decisions on the groups of one scan, the clean-up
// actions, and the approval summary. Each finds the scan's review folder through the scan store
// and works on the files there while holding that folder's lock, so overlapping requests on one
// scan run one after another and never lose each other's changes.
#pragma once
#include "web/app.h"

namespace quillmere {
// POST "/api/scan/<scan_id>/<action>" (the router has split scan_id and action off the path):
// 404 "Scan not found." before the body is read; then the body is read for every action, and a
// body that is not a JSON object, a refused member or a ValidationError of the action is 400
// {"error": "invalid_request", "message"}; an unknown action is 404 "Unknown scan action.";
// any other failure is 500 {"error": "action_failed", "message"}.
Response post_scan_action(const Request& request, App& app);

// GET "/api/scan/<scan_id>/approvals": the approval summary {"state", "counts"}; 404 "Scan not
// found."; any failure while building it is 500 {"error": "approval_state_failed", "message"}.
// May create or replace an unusable approval_state.json.
Response get_approvals(const Request& request, App& app);
}  // namespace quillmere
