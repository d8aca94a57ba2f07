// The two preview routes of the results page. Both take the query parameters scan_id and path,
// and serve only files that belong to that scan (web/file_preview.h).
#pragma once
#include "web/app.h"

namespace quillmere {
// GET "/api/file-preview": 200 with the preview data. Errors as coded bodies: 400
// "invalid_request", 404 "not_found" (also for an unknown scan), 500 "preview_failed".
Response get_file_preview(const Request& request, App& app);
// GET "/api/file-preview/content": 200 with the file's bytes, streamed, for the kinds shown
// inline; 415 "unsupported_preview" for the others; errors as above. The bytes come from the
// user's own folders, so the answer runs sandboxed: a page or image with scripts in it can
// never act in this server's origin.
Response get_file_preview_content(const Request& request, App& app);
}  // namespace quillmere
