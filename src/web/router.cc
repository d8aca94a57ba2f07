/*
 * Finds the handler for a request by walking one of two constant tables from the top and stopping
 * at the first row whose test accepts the path. match_route does the search and copies any id out
 * of the path; route_request turns the result into a 404, a 400 or a handler call. The tables
 * never change, so the search keeps no state between requests. Ids stay raw text and may be empty
 * when a handler receives them.
 */
#include "web/router.h"

#include <vector>
#include "web/api_desktop.h"
#include "web/api_jobs.h"
#include "web/api_preview.h"
#include "web/api_review.h"
#include "web/api_scans.h"
#include "web/api_storage.h"
#include "web/pages.h"
#include "web/static_files.h"

namespace quillmere {
namespace {
using enum PathTest;
using enum IdRule;

// Order matters under "/api/scan/": the job rows stand before the suffix rows, and the bare
// "/api/scan/" summary row after both. Moved up, the summary row would take "/api/scan/s1/groups"
// and pass on "groups" as the scan id.
const Route GET_ROUTES[] = {
    {equals, "/", "", none, "", "dashboard page", dashboard_page},
    {equals, "/home", "", none, "", "dashboard page", dashboard_page},
    {equals, "/dashboard", "", none, "", "dashboard page", dashboard_page},
    {equals, "/scan", "", none, "", "scan page", scan_page},
    {equals, "/results", "", none, "", "results page", results_page},
    {equals, "/api/dashboard", "", none, "", "dashboard data", get_dashboard},
    {equals, "/api/scans", "", none, "", "scan list", get_scan_list},
    {starts_with, "/api/scan/status/", "", last_segment, "job_id", "job status", get_job_status},
    {starts_with, "/api/scan/result/", "", last_segment, "job_id", "job result", get_job_result},
    {starts_and_ends_with, "/api/scan/", "/groups", third_segment, "scan_id", "scan groups",
     get_scan_groups},
    {starts_and_ends_with, "/api/scan/", "/cleanup-candidates", third_segment, "scan_id",
     "cleanup candidates", get_scan_cleanup_candidates},
    {starts_and_ends_with, "/api/scan/", "/storage", third_segment, "scan_id", "space to get back",
     get_scan_storage},
    {starts_and_ends_with, "/api/scan/", "/approvals", third_segment, "scan_id",
     "approval summary", get_approvals},
    {starts_and_ends_with, "/api/scan/", "/action-progress", third_segment, "scan_id",
     "action progress", get_action_progress},
    {starts_and_ends_with, "/api/scan/", "/overview", third_segment, "scan_id", "scan overview",
     get_scan_overview},
    {equals, "/api/file-preview", "", none, "", "preview metadata", get_file_preview},
    {equals, "/api/file-preview/content", "", none, "", "preview content",
     get_file_preview_content},
    {starts_with, "/api/scan/", "", last_segment, "scan_id", "scan summary", get_scan_summary},
    {starts_with, "/static/", "", none, "", "static file", serve_static},
};

// Action names are compared whole, so "approve-group" and "approve-groups" cannot shadow each
// other. The exact "/api/scan/start" row must stay above the last row, whose prefix test also
// accepts that path and would lead to a 400.
const Route POST_ROUTES[] = {
    {equals, "/api/select-folder", "", none, "", "folder picker", post_select_folder},
    {equals, "/api/scan/start", "", none, "", "background scan", post_scan_start},
    {equals, "/api/scan", "", none, "", "synchronous scan", post_scan},
    {equals, "/api/check-folder", "", none, "", "folder check", post_check_folder},
    {equals, "/api/reveal-in-finder", "", none, "", "reveal in Finder",
     post_reveal_in_finder},
    {equals, "/api/open-privacy-settings", "", none, "", "privacy settings",
     post_open_privacy_settings},
    {action_named, "/api/scan/", "approve-group", action_scan, "scan_id", "approve a group",
     post_approve_group},
    {action_named, "/api/scan/", "ignore-group", action_scan, "scan_id", "ignore a group",
     post_ignore_group},
    {action_named, "/api/scan/", "approve-groups", action_scan, "scan_id", "approve groups",
     post_approve_groups},
    {action_named, "/api/scan/", "ignore-groups", action_scan, "scan_id", "ignore groups",
     post_ignore_groups},
    {action_named, "/api/scan/", "approve-confirmed", action_scan, "scan_id",
     "approve all confirmed", post_approve_confirmed},
    {action_named, "/api/scan/", "move-approved", action_scan, "scan_id", "move approved",
     post_move_approved},
    {action_named, "/api/scan/", "restore", action_scan, "scan_id", "restore moved",
     post_restore_moved},
    {action_named, "/api/scan/", "purge-vault", action_scan, "scan_id", "purge the vault",
     post_purge_vault},
    // Any other POST under "/api/scan/" is a review action this program does not know.
    {starts_with, "/api/scan/", "", action_scan, "scan_id", "unknown review action",
     post_unknown_scan_action},
};

// The path with its leading and trailing "/" removed, split at every "/" (empty pieces kept).
std::vector<std::string_view> path_pieces(std::string_view path) {
  // The pieces are views into the caller's characters and must not outlive them. "/api/scan/a/" is
  // cut to "api/scan/a", index 1 through 10, and gives three pieces.
  const auto first = path.find_first_not_of('/');
  // An empty path, or one of slashes alone, yields one empty piece, so the result is never empty.
  if (first == std::string_view::npos) return {""};
  path = path.substr(first, path.find_last_not_of('/') - first + 1);
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto slash = path.find('/', start);
    // At the last piece slash is npos; the count then exceeds what remains, and substr stops at
    // the end.
    pieces.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return pieces;
    start = slash + 1;
  }
}

bool fourth_piece_is(std::string_view path, std::string_view name) {
  const auto pieces = path_pieces(path);
  return pieces.size() >= 4 && pieces[3] == name;
}

bool path_matches(const Route& route, std::string_view path) {
  switch (route.test) {
    case equals: return path == route.path;
    case starts_with: return path.starts_with(route.path);
    // The two ends may overlap: in "/api/scan/groups" the prefix and "/groups" share a slash, so
    // the row matches although no id stands between them.
    case starts_and_ends_with: return path.starts_with(route.path) && path.ends_with(route.detail);
    case action_named: return path.starts_with(route.path) && fourth_piece_is(path, route.detail);
  }
  return false;
}

void take_ids(const Route& route, std::string_view path, RouteMatch& match) {
  switch (route.id_rule) {
    case none: break;
    case last_segment: match.params[route.id_name] = last_path_segment(path); break;
    case third_segment: match.params[route.id_name] = third_path_segment(path); break;
    case action_scan: {
      const auto pieces = path_pieces(path);
      // Only the catch-all POST row can get here with too few pieces, since action_named needs a
      // fourth piece to match at all.
      if (pieces.size() < 4) {
        match.pieces_missing = true;
        break;
      }
      match.params[route.id_name] = std::string(pieces[2]);
      break;
    }
  }
}
}  // namespace

std::string last_path_segment(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string third_path_segment(std::string_view path) {
  const auto pieces = path_pieces(path);
  // A third piece counts as an id only when another follows it; otherwise "/api/scan/groups" would
  // yield "groups" as its own scan id.
  return pieces.size() >= 4 ? std::string(pieces[2]) : std::string();
}

std::span<const Route> routes_of(std::string_view method) {
  if (method == "GET") return GET_ROUTES;
  if (method == "POST") return POST_ROUTES;
  return {};
}

RouteMatch match_route(std::string_view method, std::string_view path) {
  RouteMatch match;
  // The loop variable has to be a reference: match.route keeps the address of the table row, which
  // lives as long as the program.
  for (const Route& route : routes_of(method)) {
    if (!path_matches(route, path)) continue;
    match.route = &route;
    take_ids(route, path, match);
    break;
  }
  return match;
}

Response route_request(Request& request, App& app) {
  RouteMatch match = match_route(request.method, request.path);
  if (!match.route) return json_error(http::status::not_found, "Not found.");
  // Tested before the handler runs, so no scan action is called without a "scan_id" entry in its
  // params.
  if (match.pieces_missing) return json_error(http::status::bad_request, "Invalid scan action.");
  request.params = std::move(match.params);
  return match.route->handler(request, app);
}
}  // namespace quillmere
