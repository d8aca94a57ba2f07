// The background scan routes: starting a job, and polling its status and its result.
#pragma once
#include "web/app.h"

namespace quillmere {
// POST "/api/scan/start": queues a scan and answers 202 {"job": status view}; 400 with the
// validation message for a body that cannot be read, and no job is created then.
Response post_scan_start(const Request& request, App& app);
// GET "/api/scan/status/<job_id>": {"job": status view}; 404 "Scan job not found.".
Response get_job_status(const Request& request, App& app);
// GET "/api/scan/result/<job_id>": {"job": status view, "scan": summary or null}; 404.
Response get_job_result(const Request& request, App& app);
}  // namespace quillmere
