#include "web/api_preview.h"

#include <string>
#include "foundation/errors.h"
#include "foundation/paths.h"
#include "foundation/plain_text.h"
#include "platform/file_status.h"
#include "web/file_preview.h"
#include "web/media_types.h"
#include "web/url_query.h"

namespace quillmere {
namespace {
struct PreviewRequest {
  std::string review_folder;
  std::string path;
};

// Throws ValidationError for a missing scan_id or path, NotFoundError for an unknown scan.
PreviewRequest read_preview_request(const Request& request, App& app) {
  const QueryValues query = parse_query(request.query);
  const std::string scan_id = trim_blanks(query_value(query, "scan_id"));
  std::string path = trim_blanks(query_value(query, "path"));
  if (scan_id.empty() || path.empty()) throw ValidationError("scan_id and path are required.");
  auto review_folder = app.scans.get_review_folder(scan_id);
  if (!review_folder) throw NotFoundError("Scan not found.");
  return {std::move(*review_folder), std::move(path)};
}

// The answers both routes give for the three kinds of error.
template <typename Answer>
Response answer_preview(Answer answer) try {
  return answer();
} catch (const ValidationError& e) {
  return json_error(http::status::bad_request, "invalid_request", e.what());
} catch (const NotFoundError& e) {
  return json_error(http::status::not_found, "not_found", e.what());
} catch (const FileSystemError& e) {
  // A file moved or deleted between the check and the read is as missing as one never there.
  if (means_absent(e.error_number)) {
    return json_error(http::status::not_found, "not_found", e.what());
  }
  return json_error(http::status::internal_server_error, "preview_failed", e.what());
} catch (const std::exception& e) {
  return json_error(http::status::internal_server_error, "preview_failed", e.what());
}
}  // namespace

Response get_file_preview(const Request& request, App& app) {
  return answer_preview([&] {
    const PreviewRequest preview_request = read_preview_request(request, app);
    const PreviewData preview =
        preview_metadata(preview_request.review_folder, preview_request.path);
    return json_response_from_writer([&](JsonWriter& writer) { write_json(writer, preview); });
  });
}

Response get_file_preview_content(const Request& request, App& app) {
  return answer_preview([&] {
    const PreviewRequest preview_request = read_preview_request(request, app);
    const std::string path =
        resolve_preview_path(preview_request.review_folder, preview_request.path);
    const std::string media_type = media_type_for(path);
    if (!can_inline(preview_kind(path, media_type))) {
      return json_error(http::status::unsupported_media_type, "unsupported_preview",
                        "Inline preview is not available for this file type.");
    }
    Response response;
    response.file = FileStream::open(path);
    response.headers = {
        {"Content-Type", media_type},
        {"Content-Disposition", inline_disposition(path_name(path))},
        {"Content-Length", std::to_string(response.file->size())},
        // An SVG or HTML file from the user's folders must not run script in our origin,
        // where it could call this API.
        {"Content-Security-Policy", "sandbox"},
    };
    return response;
  });
}
}  // namespace quillmere
