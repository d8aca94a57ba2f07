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
enum class PathTest {
  equals,
  starts_with,
  starts_and_ends_with,  // starts with `path` and ends with `detail`
  action_named,  // starts with `path`, and the fourth piece of the split path is `detail`
};

// How a route takes ids from the path into Request::params. "Pieces" are those of the path with
// its leading and trailing "/" removed, split at every "/" (empty pieces kept).
enum class IdRule {
  none,
  last_segment,   // the text after the last "/" (empty when the path ends with "/")
  third_segment,  // the third piece; empty with fewer than 4 pieces
  action_scan,    // the third piece, the scan a review action works on; fewer than 4 pieces is
                  // answered 400 "Invalid scan action." by the router itself
};

struct Route {
  PathTest test;
  const char* path;    // the whole path, or its beginning
  const char* detail;  // the ending (starts_and_ends_with) or the action's name (action_named)
  IdRule id_rule;
  const char* id_name;  // the Request::params key of the id
  const char* name;     // what the route serves, in tests and failure reports
  Handler handler;
};

struct RouteMatch {
  const Route* route = nullptr;  // null: no route matched (404 "Not found.")
  std::map<std::string, std::string> params;
  bool pieces_missing = false;  // an action_scan route without scan id and action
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
