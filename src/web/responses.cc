#include "web/responses.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <unicode/ustring.h>
#include "foundation/errors.h"

namespace quillmere {
namespace {
Response with_body(http::status status, const char* content_type, std::string body) {
  Response response;
  response.status = status;
  response.headers = {{"Content-Type", content_type},
                      {"Content-Length", std::to_string(body.size())}};
  response.body = std::move(body);
  return response;
}

// Error texts may carry bytes from outside (a file name that is not UTF-8); the JSON writer
// refuses those, and an error answer must never fail, so they become U+FFFD.
std::string readable_utf8(std::string_view text) {
  if (text.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t utf16_length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &utf16_length, text.data(), static_cast<int32_t>(text.size()),
                       0xFFFD, nullptr, &status);
  std::u16string utf16(static_cast<std::size_t>(utf16_length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(utf16.data(), utf16_length, nullptr, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return "(message not readable)";
  std::string utf8(static_cast<std::size_t>(utf16_length) * 3, '\0');
  int32_t utf8_length = 0;
  u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &utf8_length, utf16.data(),
              utf16_length, &status);
  if (U_FAILURE(status)) return "(message not readable)";
  utf8.resize(static_cast<std::size_t>(utf8_length));
  return utf8;
}

std::string html_escaped(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}
}  // namespace

std::shared_ptr<FileStream> FileStream::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw_os_error(errno, path);
  return std::shared_ptr<FileStream>(new FileStream(fd, path));
}

FileStream::~FileStream() { ::close(fd_); }

std::int64_t FileStream::size() const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) throw_os_error(errno, path_);
  return static_cast<std::int64_t>(status.st_size);
}

std::size_t FileStream::read(char* buffer, std::size_t capacity) {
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
  write(writer);
  return with_body(status, "application/json; charset=utf-8", std::move(sink.text()));
}

Response html_response(std::string html, http::status status) {
  return with_body(status, "text/html; charset=utf-8", std::move(html));
}

Response json_error(http::status status, std::string_view sentence) {
  Json payload = Json::object();
  payload["error"] = readable_utf8(sentence);
  return json_response(payload, status);
}

Response json_error(http::status status, std::string_view code, std::string_view message) {
  Json payload = Json::object();
  payload["error"] = readable_utf8(code);
  payload["message"] = readable_utf8(message);
  return json_response(payload, status);
}

Response scan_not_found() { return json_error(http::status::not_found, "Scan not found."); }

Response html_error_page(http::status status, std::string_view explanation) {
  const std::string heading =
      "Error " + std::to_string(static_cast<unsigned>(status)) + ": " +
      std::string(http::obsolete_reason(status));
  return html_response("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>" + html_escaped(heading) + "</title>\n</head>\n<body>\n"
                       "<h1>" + html_escaped(heading) + "</h1>\n"
                       "<p>" + html_escaped(explanation) + "</p>\n</body>\n</html>\n",
                       status);
}
}  // namespace quillmere
