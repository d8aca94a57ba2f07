// The GET and POST route tables, in dispatch order: the first route whose test holds answers
// and no later one is tried. Paths are compared exactly as sent (no percent-decoding, a
// trailing "/" kept); the query was split off before.
#pragma once
#include <map>
#include <span>
#include <string>
#include <string_view>
#include "web/app.h"

namespace quillmere {
enum class PathTest { equals, starts_with, starts_and_ends_with };

// How a route takes ids from the path into Request::params.
enum class IdRule {
  none,
  last_segment,   // the text after the last "/" (empty when the path ends with "/")
  third_segment,  // the third piece of the "/"-trimmed, "/"-split path; empty with fewer than 4
  scan_action,    // scan_id and action: the third and fourth pieces; fewer than 4 pieces is
                  // answered 400 "Invalid scan action." by the router itself
};

struct Route {
  PathTest test;
  const char* path;    // the whole path, or its beginning
  const char* suffix;  // the ending, for starts_and_ends_with
  IdRule id_rule;
  const char* id_name;  // the Request::params key of the id
  const char* name;     // what the route serves, in tests and failure reports
  Handler handler;
};

struct RouteMatch {
  const Route* route = nullptr;  // null: no route matched (404 "Not found.")
  std::map<std::string, std::string> params;
  bool pieces_missing = false;  // a scan_action route without scan id and action
};

// Every route of `method` in dispatch order; none for methods other than GET and POST.
std::span<const Route> routes_of(std::string_view method);

// The route for `method` and `path`; no route for methods other than GET and POST.
RouteMatch match_route(std::string_view method, std::string_view path);

// Dispatches the request to its handler (after setting its params) and returns the answer.
Response route_request(Request& request, App& app);

std::string last_path_segment(std::string_view path);
std::string third_path_segment(std::string_view path);
}  // namespace quillmere
