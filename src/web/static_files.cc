/*
 * Answers requests for static files: the prefix is cut off, the rest is resolved to a real path,
 * and a regular file inside the folder is read whole into the response. Containment is checked
 * before the file's kind, and reading comes last.
 */
#include "web/static_files.h"

#include <sys/stat.h>
#include "foundation/errors.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "web/media_types.h"

namespace quillmere {
namespace {
constexpr std::string_view STATIC_PREFIX = "/static/";

// Collects blocks until a read returns 0, so an empty file gives an empty string.
std::string read_whole_file(const std::string& path) {
  const auto file = FileStream::open(path);
  std::string bytes;
  char buffer[65536];
  while (const std::size_t count = file->read(buffer, sizeof buffer)) bytes.append(buffer, count);
  return bytes;
}
}  // namespace

Response static_file_response(std::string_view request_path, const std::string& static_dir) {
  // For "/static/js/api.js" this leaves "js/api.js". A path shorter than the prefix would make
  // substr throw.
  const std::string_view relative = request_path.substr(STATIC_PREFIX.size());
  // An absolute rest ("/static//etc/passwd") stands on its own, as a join would make it.
  const std::string joined = relative.starts_with('/')
                                 ? std::string(relative)
                                 : static_dir + "/" + std::string(relative);
  std::string candidate;
  std::string root;
  try {
    candidate = resolve_path(joined);
    root = resolve_path(static_dir);
  } catch (const Error&) {  // a loop of links names no file
    return json_error(http::status::not_found, "Static file not found.");
  }
  // Both sides are resolved first, so links and ".." no longer hide where the path leads.
  if (!is_inside_resolved(candidate, root)) {
    return json_error(http::status::bad_request, "Invalid static path.");
  }
  struct stat status {};
  if (::stat(candidate.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return json_error(http::status::not_found, "Static file not found.");
  }
  Response response;
  response.body = read_whole_file(candidate);
  // Counted from the bytes read, so it matches the body.
  response.headers = {{"Content-Type", media_type_for(candidate)},
                      {"Content-Length", std::to_string(response.body.size())}};
  return response;
}

Response serve_static(const Request& request, App&) {
  return static_file_response(request.path, settings().static_dir);
}
}  // namespace quillmere
