// The scan and dashboard routes: what the scan store knows (the latest scan's figures, the
// list of scans, one scan's summary, groups and cleanup candidates) and the synchronous scan.
#pragma once
#include <optional>

#include "foundation/records.h"
#include "web/app.h"

namespace quillmere {
// GET "/api/dashboard": {"latest_scan", "totals", "extensions"} of the latest scan.
Response get_dashboard(const Request& request, App& app);
// GET "/api/scans": {"scans": [summary, ...]}, newest first.
Response get_scan_list(const Request& request, App& app);
// GET "/api/scan/<scan_id>": {"scan": summary}; 404 "Scan not found.".
Response get_scan_summary(const Request& request, App& app);
// GET "/api/scan/<scan_id>/groups": {"groups": [...]}; 404 "Scan not found.".
Response get_scan_groups(const Request& request, App& app);
// GET "/api/scan/<scan_id>/cleanup-candidates": {"cleanup_candidates": [...]}; 404.
Response get_scan_cleanup_candidates(const Request& request, App& app);
// POST "/api/scan": runs a scan on this request's thread and answers {"scan": summary};
// 400 for a body that cannot be read, 500 "scan_failed" when the scan fails.
Response post_scan(const Request& request, App& app);

// The dashboard payload: the latest scan's summary as stored, and its figures, each 0 when the
// summary lacks it or holds no number there; every figure 0 and no extensions without a latest
// scan (null).
void write_dashboard(JsonWriter& writer, const Json* latest);

// POST "/api/check-folder" {"path": text}: whether a scan could walk that folder, before it
// starts: {"path": expanded and resolved, "ok", "problem": null or "This folder does not exist.",
// "This is a file, not a folder.", "This folder cannot be read: <system text>"}. 400 with the
// sentence for a body that is not a JSON object or has no text `path`.
Response post_check_folder(const Request& request, App& app);
}  // namespace quillmere
