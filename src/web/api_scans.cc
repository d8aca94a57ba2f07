#include "web/api_scans.h"

#include <system_error>
#include <thread>

#include "foundation/errors.h"
#include "foundation/sizes.h"
#include "scanning/scan_run.h"
#include "web/scan_request.h"

namespace quillmere {
namespace {
// Giving back the memory of a large scan's records takes a good part of a second, which the
// answer need not wait for. Without a thread to spare, it is given back here.
void release_in_background(ScanResult&& result) {
  try {
    std::thread([finished = std::move(result)]() mutable { finished = ScanResult{}; }).detach();
  } catch (const std::system_error&) {
  }
}

// An answer whose JSON text was written before: the store keeps groups that way.
Response prepared_json_response(const SharedText& text) {
  Response response;
  response.headers = {{"Content-Type", "application/json; charset=utf-8"},
                      {"Content-Length", std::to_string(text->size())}};
  response.shared_body = text;
  return response;
}

// A list of the store, which a scan loaded at start-up reads from its report file.
template <typename GetList>
Response list_response(GetList get_list) {
  std::optional<SharedText> list;
  try {
    list = get_list();
  } catch (const ReportChangedError& e) {
    return json_error(http::status::internal_server_error, e.what());
  }
  if (!list) return json_error(http::status::not_found, "Scan not found.");
  return prepared_json_response(*list);
}

Response summary_response(const ScanSummary& summary) {
  return json_response_from_writer([&](JsonWriter& writer) {
    writer.begin_object();
    writer.key("scan");
    write_json(writer, summary);
    writer.end_object();
  });
}
}  // namespace

void write_dashboard(JsonWriter& writer, const std::optional<ScanSummary>& latest) {
  const ScanSummary none;  // every count 0
  const ScanSummary& figures = latest ? *latest : none;
  writer.begin_object();
  writer.key("latest_scan");
  if (latest) {
    write_json(writer, *latest);
  } else {
    writer.null();
  }
  writer.key("totals");
  writer.begin_object();
  writer.member("total_files", figures.total_files);
  writer.member("confirmed_duplicate_groups", figures.confirmed_duplicate_groups);
  writer.member("likely_duplicate_groups", figures.likely_duplicate_groups);
  writer.member("possible_duplicate_groups", figures.possible_duplicate_groups);
  writer.member("name_collision_groups", figures.name_collision_groups);
  writer.member("duplicate_group_count", figures.duplicate_group_count);
  writer.member("cleanup_candidate_count", figures.cleanup_candidate_count);
  writer.member("office_temp_lock_count", figures.office_temp_lock_count);
  writer.member("cleanup_candidate_bytes", figures.cleanup_candidate_bytes);
  writer.member("hashed_file_count", figures.hashed_file_count);
  writer.member("estimated_vault_bytes", figures.estimated_vault_bytes);
  writer.member("estimated_vault_size", human_bytes(figures.estimated_vault_bytes));
  writer.end_object();
  writer.key("extensions");
  writer.begin_array();
  for (const ExtensionCount& extension : top_extensions(figures.files_by_extension)) {
    writer.begin_object();
    writer.member("extension", extension.extension);
    writer.member("count", extension.count);
    writer.end_object();
  }
  writer.end_array();
  writer.end_object();
}

Response get_dashboard(const Request&, App& app) {
  const std::optional<ScanSummary> latest = app.scans.latest();
  return json_response_from_writer([&](JsonWriter& writer) { write_dashboard(writer, latest); });
}

Response get_scan_list(const Request&, App& app) {
  const std::vector<ScanSummary> summaries = app.scans.list();
  return json_response_from_writer([&](JsonWriter& writer) {
    writer.begin_object();
    writer.key("scans");
    writer.begin_array();
    for (const ScanSummary& summary : summaries) write_json(writer, summary);
    writer.end_array();
    writer.end_object();
  });
}

Response get_scan_summary(const Request& request, App& app) {
  const std::optional<ScanSummary> summary = app.scans.get_summary(path_param(request, "scan_id"));
  if (!summary) return json_error(http::status::not_found, "Scan not found.");
  return summary_response(*summary);
}

Response get_scan_groups(const Request& request, App& app) {
  return list_response([&] { return app.scans.get_groups(path_param(request, "scan_id")); });
}

Response get_scan_cleanup_candidates(const Request& request, App& app) {
  return list_response(
      [&] { return app.scans.get_cleanup_candidates(path_param(request, "scan_id")); });
}

Response post_scan(const Request& request, App& app) {
  ScanRequest scan_request;
  try {
    scan_request = scan_request_from_body(read_json(request));
  } catch (const ValidationError& e) {
    return json_error(http::status::bad_request, e.what());
  }
  // Always into the home folder, and nobody polls a synchronous scan.
  scan_request.output_root.reset();
  scan_request.progress = nullptr;
  std::optional<ScanSummary> summary;
  try {
    ScanResult result = scan_folders(scan_request);
    app.scans.add(result);
    summary = std::move(result.summary);
    release_in_background(std::move(result));
  } catch (const std::exception& e) {
    return json_error(http::status::internal_server_error, "scan_failed", e.what());
  }
  return summary_response(*summary);
}
}  // namespace quillmere
