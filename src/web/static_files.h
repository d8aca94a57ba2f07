// The style sheets, scripts and images served under "/static/" from the static folder.
// Small files only: each is read whole. Large files go through the streaming preview route.
#pragma once
#include <string>
#include <string_view>
#include "web/app.h"

namespace quillmere {
// Answers `request_path` (which starts with "/static/") from `static_dir`: 400 "Invalid static
// path." when it resolves (links followed, ".." applied) outside the folder, 404 "Static file
// not found." when it names nothing or no regular file, else 200 with the file, its media type
// and length. Throws FileSystemError when an existing file cannot be read.
Response static_file_response(std::string_view request_path, const std::string& static_dir);

// The GET "/static/" route: the file from the program's static folder.
Response serve_static(const Request& request, App& app);
}  // namespace quillmere
