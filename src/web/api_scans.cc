#include "web/api_scans.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// The synchronous scan failed; what() is its cause's text.
struct ScanFailedError : Error {
  using Error::Error;
};

// Runs one step of a scan route: nullopt when it succeeded, else the answer to its failure. A
// body that cannot be read is 400 with its sentence, a failed scan 500 "scan_failed", and a list
// of a loaded scan whose report file changed on disk 500 with that sentence; anything else is
// left to the server.
template <typename Step>
std::optional<Response> scan_route_failure(Step step) try {
  step();
  return std::nullopt;
} catch (const ScanFailedError& e) {
  return json_error(http::status::internal_server_error, "scan_failed", e.what());
} catch (const ReportChangedError& e) {
  return json_error(http::status::internal_server_error, e.what());
} catch (const ValidationError& e) {
  return json_error(http::status::bad_request, e.what());
}

// A list of the store, which a scan loaded at start-up reads from its report file.
template <typename GetList>
Response list_response(GetList get_list) {
  std::optional<SharedText> list;
  std::optional<Response> failure = scan_route_failure([&] { list = get_list(); });
  if (failure) return std::move(*failure);
  if (!list) return scan_not_found();
  return prepared_json_response(*list);
}

// The request of a synchronous scan: always into the home folder, and nobody polls it.
ScanRequest synchronous_scan_request(const Json& body) {
  ScanRequest scan_request = scan_request_from_body(body);
  scan_request.output_root.reset();
  scan_request.progress = nullptr;
  return scan_request;
}

// Runs the scan on this thread and adds it to the store; its summary's JSON form. Throws
// ScanFailedError for any failure, whatever its kind: the route answers every one alike.
Json run_and_store_scan(const ScanRequest& scan_request, App& app) try {
  ScanResult result = scan_folders(scan_request);
  app.scans.add(result);
  app.accounts.add(result.summary.scan_id);
  Json summary = to_json(result.summary);
  release_in_background(std::move(result));
  return summary;
} catch (const std::exception& e) {
  throw ScanFailedError(e.what());
}

Response summary_response(const Json& summary) {
  return json_response_from_writer([&](JsonWriter& writer) {
    writer.begin_object();
    writer.key("scan");
    writer.value(summary);
    writer.end_object();
  });
}

// A figure of a stored summary as a whole number: a summary loaded from a report may lack it or
// hold anything there, which counts as 0.
std::int64_t figure(const Json& summary, const char* key) {
  const auto value = summary.find(key);
  if (value == summary.end()) return 0;
  if (value->is_number_unsigned()) {
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(value->get<std::uint64_t>(), INT64_MAX));
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_float()) {
    const double number = std::trunc(value->get<double>());
    // -2^63 is the least int64; 2^63 is the first double past the greatest. NaN fails both.
    return number >= -9223372036854775808.0 && number < 9223372036854775808.0
               ? static_cast<std::int64_t>(number)
               : 0;
  }
  return 0;
}

ExtensionCounts extension_figures(const Json& summary) {
  ExtensionCounts counts;
  const auto extensions = summary.find("files_by_extension");
  if (extensions == summary.end() || !extensions->is_object()) return counts;
  for (const auto& [extension, count] : extensions->items()) {
    if (count.is_number()) counts.emplace_back(extension, figure(*extensions, extension.c_str()));
  }
  return counts;
}
}  // namespace

void write_dashboard(JsonWriter& writer, const Json* latest) {
  const Json none = Json::object();  // every figure 0
  const Json& figures = latest ? *latest : none;
  writer.begin_object();
  writer.key("latest_scan");
  if (latest) {
    writer.value(*latest);
  } else {
    writer.null();
  }
  writer.key("totals");
  writer.begin_object();
  for (const char* key :
       {"total_files", "confirmed_duplicate_groups", "likely_duplicate_groups",
        "possible_duplicate_groups", "name_collision_groups", "duplicate_group_count",
        "cleanup_candidate_count", "office_temp_lock_count", "cleanup_candidate_bytes",
        "hashed_file_count", "estimated_vault_bytes"}) {
    writer.member(key, figure(figures, key));
  }
  writer.member("estimated_vault_size", human_bytes(figure(figures, "estimated_vault_bytes")));
  writer.end_object();
  writer.key("extensions");
  writer.begin_array();
  for (const ExtensionCount& extension : top_extensions(extension_figures(figures))) {
    writer.begin_object();
    writer.member("extension", extension.extension);
    writer.member("count", extension.count);
    writer.end_object();
  }
  writer.end_array();
  writer.end_object();
}

Response get_dashboard(const Request&, App& app) {
  const SharedSummary latest = app.scans.latest();
  return json_response_from_writer(
      [&](JsonWriter& writer) { write_dashboard(writer, latest.get()); });
}

Response get_scan_list(const Request&, App& app) {
  const std::vector<SharedSummary> summaries = app.scans.list();
  return json_response_from_writer([&](JsonWriter& writer) {
    writer.begin_object();
    writer.key("scans");
    writer.begin_array();
    for (const SharedSummary& summary : summaries) writer.value(*summary);
    writer.end_array();
    writer.end_object();
  });
}

Response get_scan_summary(const Request& request, App& app) {
  const SharedSummary summary = app.scans.get_summary(path_param(request, "scan_id"));
  if (!summary) return scan_not_found();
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
  Json summary;
  std::optional<Response> failure = scan_route_failure([&] {
    const ScanRequest scan_request = synchronous_scan_request(read_json(request));
    summary = run_and_store_scan(scan_request, app);
  });
  if (failure) return std::move(*failure);
  return summary_response(summary);
}

Response post_check_folder(const Request& request, App&) {
  FolderCheck check;
  try {
    check = check_folder_from_body(read_json(request));
  } catch (const ValidationError& e) {
    return json_error(http::status::bad_request, e.what());
  }
  return json_response_from_writer([&](JsonWriter& writer) {
    writer.begin_object();
    writer.member("path", check.path);
    writer.member("ok", !check.problem);
    writer.key("problem");
    if (check.problem) writer.value(*check.problem);
    else writer.null();
    writer.end_object();
  });
}
}  // namespace quillmere
