/*
 * Checks the router at two levels. The table test and the segment test call the pure functions and
 * compare names and ids, so no handler runs there. The other two go through route_request with
 * requests that the router answers itself, which pins the status and the exact body of its 400 and
 * 404 answers.
 */
#include "web/router.h"

#include <gtest/gtest.h>

namespace quillmere {
// Each case names the route it expects by the row's `name`. The three dashboard paths share one
// name, so for them the test shows what is served but not which row matched.
TEST(RouterTest, DispatchesInTableOrder) {
  using Params = std::map<std::string, std::string>;
  struct Case {
    const char* method;
    const char* path;
    const char* route;  // "" when nothing matches
    // The complete params map the match must produce; an id that is present but empty differs from
    // no id at all.
    Params params;
  };
  // Near misses stand beside the matches: a trailing slash, a doubled slash, another letter case
  // or another method. Several paths satisfy more than one row, such as
  // "/api/scan/status/x/groups", and fail here if rows change places.
  const Case cases[] = {
      {"GET", "/", "dashboard page", {}},
      {"GET", "/home", "dashboard page", {}},
      {"GET", "/dashboard", "dashboard page", {}},
      {"GET", "/dashboard/", "", {}},  // pages are exact
      {"GET", "/scan", "scan page", {}},
      {"GET", "/scan/", "", {}},
      {"GET", "/results", "results page", {}},
      {"GET", "/results/", "", {}},
      {"GET", "/api/dashboard", "dashboard data", {}},
      {"GET", "/api/scans", "scan list", {}},
      {"GET", "/api/scan", "", {}},
      {"GET", "/api/nothing", "", {}},
      // Job rows come before the suffix rows and take the last segment.
      {"GET", "/api/scan/status/abc", "job status", {{"job_id", "abc"}}},
      {"GET", "/api/scan/status/x/groups", "job status", {{"job_id", "groups"}}},
      {"GET", "/api/scan/status/", "job status", {{"job_id", ""}}},
      {"GET", "/api/scan/result/abc", "job result", {{"job_id", "abc"}}},
      // Suffix rows take the third piece of the trimmed, split path.
      {"GET", "/api/scan/s1/groups", "scan groups", {{"scan_id", "s1"}}},
      {"GET", "/api/scan/groups", "scan groups", {{"scan_id", ""}}},  // three pieces
      {"GET", "/api/scan/a/b/groups", "scan groups", {{"scan_id", "a"}}},
      {"GET", "//api/scan/s1/groups", "", {}},  // does not start with "/api/scan/"
      {"GET", "/api/scan/s1/cleanup-candidates", "cleanup candidates", {{"scan_id", "s1"}}},
      {"GET", "/api/scan/s1/approvals", "approval summary", {{"scan_id", "s1"}}},
      {"GET", "/api/scan/s1/action-progress", "action progress", {{"scan_id", "s1"}}},
      {"GET", "/api/scan/s1/overview", "scan overview", {{"scan_id", "s1"}}},
      // Everything else under /api/scan/ is a summary by the last segment.
      {"GET", "/api/scan/s1", "scan summary", {{"scan_id", "s1"}}},
      {"GET", "/api/scan/s1/", "scan summary", {{"scan_id", ""}}},
      {"GET", "/api/scan/s1/groups/", "scan summary", {{"scan_id", ""}}},
      {"GET", "/api/scan/s1/move-approved", "scan summary", {{"scan_id", "move-approved"}}},
      {"GET", "/api/scan/2024-05-01_10-20-30", "scan summary",
       {{"scan_id", "2024-05-01_10-20-30"}}},
      {"GET", "/api/scan/zo%C3%AB", "scan summary", {{"scan_id", "zo%C3%AB"}}},  // not decoded
      {"GET", "/api/file-preview", "preview metadata", {}},
      {"GET", "/api/file-preview/content", "preview content", {}},
      {"GET", "/api/file-preview/", "", {}},
      {"GET", "/static/app.css", "static file", {}},
      {"GET", "/static/", "static file", {}},
      {"GET", "/static", "", {}},
      {"POST", "/api/select-folder", "folder picker", {}},
      {"POST", "/api/scan/start", "background scan", {}},
      {"POST", "/api/scan", "synchronous scan", {}},
      {"POST", "/api/check-folder", "folder check", {}},
      {"POST", "/api/check-folder/", "", {}},
      {"POST", "/api/reveal-in-finder", "reveal in Finder", {}},
      {"POST", "/api/open-privacy-settings", "privacy settings", {}},
      // Review actions: the scan is the third piece, the action's name the fourth.
      {"POST", "/api/scan/s1/approve-group", "approve a group", {{"scan_id", "s1"}}},
      {"POST", "/api/scan/s1/ignore-group", "ignore a group", {{"scan_id", "s1"}}},
      {"POST", "/api/scan/s1/approve-groups", "approve groups", {{"scan_id", "s1"}}},
      {"POST", "/api/scan/s1/ignore-groups", "ignore groups", {{"scan_id", "s1"}}},
      {"POST", "/api/scan/s1/approve-confirmed", "approve all confirmed", {{"scan_id", "s1"}}},
      {"POST", "/api/scan/s1/move-approved", "move approved", {{"scan_id", "s1"}}},
      {"POST", "/api/scan/s1/restore", "restore moved", {{"scan_id", "s1"}}},
      {"POST", "/api/scan/s1/purge-vault", "purge the vault", {{"scan_id", "s1"}}},
      {"POST", "/api/scan/s1/restore/extra", "restore moved",
       {{"scan_id", "s1"}}},  // pieces after the fourth are ignored
      {"POST", "//api/scan/s1/restore", "", {}},  // does not start with "/api/scan/"
      {"POST", "/api/scan//s1/restore", "unknown review action", {{"scan_id", ""}}},
      {"POST", "/api/scan/s1/x/restore", "unknown review action", {{"scan_id", "s1"}}},
      {"POST", "/api/scan/s1/Restore", "unknown review action", {{"scan_id", "s1"}}},
      {"POST", "/api/scan/status/x", "unknown review action", {{"scan_id", "status"}}},
      {"POST", "/api/scan/s1/groups", "unknown review action", {{"scan_id", "s1"}}},
      {"POST", "/api/scans", "", {}},
      {"POST", "/api/nothing", "", {}},
      {"POST", "/", "", {}},
      {"PUT", "/api/scan", "", {}},
  };
  for (const Case& c : cases) {
    // Names the request in a failure, since all cases share the same three expectations.
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const RouteMatch match = match_route(c.method, c.path);
    // A null route becomes "" and so equals the cases that expect no match. The std::string makes
    // this a comparison of text rather than of pointers.
    EXPECT_EQ(match.route ? match.route->name : "", std::string(c.route));
    EXPECT_EQ(match.params, c.params);
    // Holds for the whole table because its "unknown review action" cases all have four pieces or
    // more; shorter ones are tested below.
    EXPECT_FALSE(match.pieces_missing);
  }
}

TEST(RouterTest, AScanActionWithoutScanIdAndActionIsInvalid) {
  // Only needed for the call: the router answers these requests before any handler could use it.
  App app;
  // Trimmed and split, these have three, three, three and two pieces. "/api/scan/start/" is here
  // because its trailing slash makes it miss the exact "/api/scan/start" row and fall through to
  // the catch-all.
  for (const char* path : {"/api/scan/start/", "/api/scan/s1", "/api/scan/s1/", "/api/scan/"}) {
    SCOPED_TRACE(path);
    Request request;
    request.method = "POST";
    request.path = path;
    const Response response = route_request(request, app);
    EXPECT_EQ(response.status, http::status::bad_request);
    // Compared byte for byte, including the two-space indent and the absence of a final newline.
    EXPECT_EQ(response.body, "{\n  \"error\": \"Invalid scan action.\"\n}");
  }
}

TEST(RouterTest, NoMatchIsNotFound) {
  App app;
  Request request;
  request.method = "GET";
  // Lies under "/api/" but outside every prefix row, so the search runs through the whole GET
  // table without a hit.
  request.path = "/api/nothing";
  const Response response = route_request(request, app);
  EXPECT_EQ(response.status, http::status::not_found);
  EXPECT_EQ(response.body, "{\n  \"error\": \"Not found.\"\n}");
}

TEST(RouterTest, PathSegments) {
  struct Case {
    const char* path;
    const char* last;
    const char* third;
  };
  // The two functions treat slashes differently: the last segment is taken from the path as it
  // stands, the third from the trimmed one. "///api//scan/x/y///" therefore ends in an empty last
  // segment, while its pieces are "api", "", "scan", "x" and "y", and the third is "scan".
  const Case cases[] = {
      {"/api/scan/a/groups", "groups", "a"},   {"/api/scan/a/", "", ""},
      {"///api//scan/x/y///", "", "scan"},     {"/api/scan/a/b/c/d", "d", "a"},
      {"api/scan/a/b", "b", "a"},              {"/", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // An empty path gives an empty trace line, which still tells that case from the others.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(last_path_segment(c.path), c.last);
    EXPECT_EQ(third_path_segment(c.path), c.third);
  }
}
}  // namespace quillmere
