// The review action routes: the user's decisions on the groups of one scan, the clean-up
// actions, and the approval summary. Each finds the scan's review folder through the scan store
// and works on the files there while holding that folder's lock, so overlapping requests on one
// scan run one after another and never lose each other's changes.
#pragma once
#include "web/app.h"

namespace quillmere {
// POST "/api/scan/<scan_id>/<action>", one handler per action (the router has taken scan_id off
// the path and chosen the handler by the action's name). Each answers 404 "Scan not found."
// before the body is read; then reads the body, also where the action uses none, and answers a
// body that is not a JSON object, a refused member or a ValidationError of the action 400
// {"error": "invalid_request", "message"}, and any other failure (a missing report among them)
// 500 {"error": "action_failed", "message"}. Each acts while holding the review folder's lock,
// after bringing the folder's records in line with its disk.
//
// {"group_id"}: the approval summary.
Response post_approve_group(const Request& request, App& app);
Response post_ignore_group(const Request& request, App& app);
// {"group_ids"}: the approval summary.
Response post_approve_groups(const Request& request, App& app);
Response post_ignore_groups(const Request& request, App& app);
// No body members: the approval summary.
Response post_approve_confirmed(const Request& request, App& app);
// No body members: {"move", "state", "counts"}.
Response post_move_approved(const Request& request, App& app);
// No body members: {"restore", "state", "counts"}.
Response post_restore_moved(const Request& request, App& app);
// {"confirmation_phrase"}: {"purge", "state", "counts"}.
Response post_purge_vault(const Request& request, App& app);
// Any other action: after the same scan check and body read, 404 "Unknown scan action.".
Response post_unknown_scan_action(const Request& request, App& app);

// GET "/api/scan/<scan_id>/approvals": the approval summary {"state", "counts"}; 404 "Scan not
// found."; any failure while building it is 500 {"error": "approval_state_failed", "message"}.
// May create or replace an unusable approval_state.json.
Response get_approvals(const Request& request, App& app);

// GET "/api/scan/<scan_id>/action-progress": {"action": "move"|"restore"|"purge", "done", "total"}
// of the run on the scan's review folder in this process, without waiting for its lock; 404
// "No action is running." when none runs; 404 "Scan not found.".
Response get_action_progress(const Request& request, App& app);
}  // namespace quillmere
