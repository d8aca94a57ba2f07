// The answers handlers return as values; only the HTTP server writes them to a connection.
// Every JSON text goes through the shared JSON writer.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <boost/beast/http/status.hpp>
#include "foundation/json_writer.h"

namespace quillmere {
namespace http = boost::beast::http;

// Files are streamed in pieces of this size and never held whole in memory.
inline constexpr std::size_t FILE_STREAM_CHUNK_BYTES = 262144;

// An open file whose bytes form the body of an answer. Opening it in the handler means a file
// that cannot be opened is that handler's failure, answered before any header is written.
class FileStream {
 public:
  // Opens `path` for reading (following links); throws FileSystemError.
  static std::shared_ptr<FileStream> open(const std::string& path);
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  std::int64_t size() const;  // at this moment; throws FileSystemError
  // Up to `capacity` bytes, 0 at the end of the file; throws FileSystemError.
  std::size_t read(char* buffer, std::size_t capacity);
  const std::string& path() const { return path_; }

 private:
  FileStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

struct Response {
  http::status status = http::status::ok;
  // Written in this order after the server's own Server, Date and X-Content-Type-Options.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, these bytes are the body and `body` is not used: a large answer kept ready
  // elsewhere (the groups of a scan) is sent without copying it.
  std::shared_ptr<const std::string> shared_body;
  // When set, the file's bytes are the body (sent in FILE_STREAM_CHUNK_BYTES pieces, at most
  // the Content-Length given in `headers`) and `body` is not used.
  std::shared_ptr<FileStream> file;
};

// The payload as JSON text; Content-Type "application/json; charset=utf-8", Content-Length.
// Throws ValidationError when a text in the payload is not valid UTF-8.
Response json_response(const Json& payload, http::status status = http::status::ok);
// The same for a payload written straight to the writer, for large answers built from records.
Response json_response_from_writer(const std::function<void(JsonWriter&)>& write,
                                   http::status status = http::status::ok);
// Content-Type "text/html; charset=utf-8", Content-Length.
Response html_response(std::string html, http::status status = http::status::ok);
// {"error": sentence}. Bytes of the sentence that are not UTF-8 become U+FFFD.
Response json_error(http::status status, std::string_view sentence);
// {"error": code, "message": message}. Bytes of the message that are not UTF-8 become U+FFFD.
Response json_error(http::status status, std::string_view code, std::string_view message);
// 404 {"error": "Scan not found."}: every route's answer to a scan id the store does not know.
Response scan_not_found();
// The server's own small HTML page for what no handler answers (malformed requests, methods
// other than GET and POST).
Response html_error_page(http::status status, std::string_view explanation);
}  // namespace quillmere
