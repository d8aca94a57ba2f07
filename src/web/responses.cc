/*
 * Builds the answers that handlers return and reads files for streaming. The JSON and HTML
 * builders all end in with_body, which sets the content type and length, and the error builders
 * prepare their texts before calling them. FileStream owns its descriptor from open to destruction
 * and reports failed opens, size queries and reads through throw_os_error with the path.
 */
#include "web/responses.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include "foundation/errors.h"
#include "foundation/plain_text.h"

namespace quillmere {
namespace {
Response with_body(http::status status, const char* content_type, std::string body) {
  Response response;
  response.status = status;
  // The length is taken before the body is moved away below; it counts bytes, as HTTP requires.
  response.headers = {{"Content-Type", content_type},
                      {"Content-Length", std::to_string(body.size())}};
  response.body = std::move(body);
  return response;
}

// The error page's texts stand in elements, never in attributes quoted with "'".
constexpr HtmlQuoteEntities PAGE_QUOTES{"&quot;", ""};
}  // namespace

std::shared_ptr<FileStream> FileStream::open(const std::string& path) {
  // O_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw_os_error(errno, path);
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<FileStream>(new FileStream(fd, path));
}

FileStream::~FileStream() { ::close(fd_); }

std::int64_t FileStream::size() const {
  // Asks the open descriptor, not the path, so the size is that of the file being read even if the
  // path is renamed or replaced meanwhile.
  struct stat status {};
  if (::fstat(fd_, &status) != 0) throw_os_error(errno, path_);
  return static_cast<std::int64_t>(status.st_size);
}

std::size_t FileStream::read(char* buffer, std::size_t capacity) {
  // A signal can interrupt a read before it delivers data; only that case is tried again. A call
  // may return fewer bytes than asked for before the end, and the next one continues where it
  // stopped.
  for (;;) {
    const ssize_t count = ::read(fd_, buffer, capacity);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) throw_os_error(errno, path_);
  }
}

Response json_response(const Json& payload, http::status status) {
  return with_body(status, "application/json; charset=utf-8", json_text(payload));
}

Response json_response_from_writer(const std::function<void(JsonWriter&)>& write,
                                   http::status status) {
  StringSink sink;
  JsonWriter writer(sink);
  // If the callback throws, no answer is built from the partial text.
  write(writer);
  return with_body(status, "application/json; charset=utf-8", std::move(sink.text()));
}

Response html_response(std::string html, http::status status) {
  return with_body(status, "text/html; charset=utf-8", std::move(html));
}

Response json_error(http::status status, std::string_view sentence) {
  Json payload = Json::object();
  // json_response throws on text that is not UTF-8, so without the repair an error naming an odd
  // file name could not be sent.
  payload["error"] = repaired_utf8(sentence, InvalidUtf8::replacement_character);
  return json_response(payload, status);
}

Response json_error(http::status status, std::string_view code, std::string_view message) {
  Json payload = Json::object();
  payload["error"] = repaired_utf8(code, InvalidUtf8::replacement_character);
  payload["message"] = repaired_utf8(message, InvalidUtf8::replacement_character);
  return json_response(payload, status);
}

Response scan_not_found() { return json_error(http::status::not_found, "Scan not found."); }

Response html_error_page(http::status status, std::string_view explanation) {
  // The scoped enum needs the cast to become a number. Status not_found gives "Error 404: Not
  // Found".
  const std::string heading =
      "Error " + std::to_string(static_cast<unsigned>(status)) + ": " +
      std::string(http::obsolete_reason(status));
  const std::string title = html_escaped(heading, PAGE_QUOTES);
  return html_response("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>" + title + "</title>\n</head>\n<body>\n"
                       "<h1>" + title + "</h1>\n"
                       "<p>" + html_escaped(explanation, PAGE_QUOTES) + "</p>\n</body>\n</html>\n",
                       status);
}
}  // namespace quillmere
