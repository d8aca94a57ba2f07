/*
 * Starts background scans and reports on them through app.jobs, which holds the jobs between
 * requests. A start request hands over its parsed body and gets the job back at once; later
 * requests name that job by the job_id in their path. Errors here carry only a message, without a
 * separate code.
 */
#include "web/api_jobs.h"

#include "foundation/errors.h"
#include "web/scan_jobs.h"
#include "web/scan_request.h"

namespace quillmere {
namespace {
Response job_response(const ScanJob& job, http::status status = http::status::ok) {
  return json_response_from_writer(
      [&](JsonWriter& writer) {
        writer.begin_object();
        writer.key("job");
        write_json(writer, job);
        writer.end_object();
      },
      status);
}

// The job routes' failures: a body that cannot be read, and a job id nobody started.
Response unreadable_body(const ValidationError& e) {
  return json_error(http::status::bad_request, e.what());
}
Response job_not_found() { return json_error(http::status::not_found, "Scan job not found."); }
}  // namespace

Response post_scan_start(const Request& request, App& app) {
  ScanRequest scan_request;
  try {
    // Parsing finishes before start_scan() is called, so a refused body leaves no job behind.
    scan_request = background_scan_request_from_body(read_json(request));
  } catch (const ValidationError& e) {
    return unreadable_body(e);
  }
  return job_response(app.jobs.start_scan(std::move(scan_request)), http::status::accepted);
}

Response get_job_status(const Request& request, App& app) {
  const std::optional<ScanJob> job = app.jobs.status(path_param(request, "job_id"));
  if (!job) return job_not_found();
  return job_response(*job);
}

Response get_job_result(const Request& request, App& app) {
  const std::optional<ScanJobResult> result = app.jobs.result(path_param(request, "job_id"));
  if (!result) return job_not_found();
  return json_response_from_writer([&](JsonWriter& writer) {
    writer.begin_object();
    writer.key("job");
    write_json(writer, result->job);
    writer.key("scan");
    // A known job without a summary is still a 200, with "scan": null; the 404 above is kept for
    // an unknown id, so a polling client can tell the two apart.
    if (result->summary) {
      write_json(writer, *result->summary);
    } else {
      writer.null();
    }
    writer.end_object();
  });
}
}  // namespace quillmere
