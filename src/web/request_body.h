// The request value handlers receive, and reading its JSON body. The head (request line and
// headers) is parsed before a handler runs; the body is read from the connection only when a
// handler asks for it, so an answer given before reading leaves it unread.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <boost/beast/http/fields.hpp>
#include "foundation/json_writer.h"

namespace quillmere {
// Where the bytes of a body come from: the connection, or a text in tests.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Up to `length` bytes, read on the first call and returned again by later ones; fewer only
  // when the peer closed the connection first. Throws when the connection is lost (time-out).
  const std::string& read_once(std::size_t length);

 protected:
  virtual std::string read(std::size_t length) = 0;

 private:
  std::optional<std::string> bytes_;
};

// A body source over a fixed text, for tests and in-process callers.
class TextBodySource : public BodySource {
 public:
  explicit TextBodySource(std::string text) : text_(std::move(text)) {}

 protected:
  std::string read(std::size_t length) override { return text_.substr(0, length); }

 private:
  std::string text_;
};

struct Request {
  std::string method;  // "GET" or "POST": the server answers every other method itself
  std::string target;  // as sent
  std::string path;    // the target before the first "?", neither decoded nor trimmed
  std::string query;   // the text after the first "?", not decoded; empty when there is none
  boost::beast::http::fields headers;
  std::map<std::string, std::string> params;  // path pieces named by the router ("scan_id")
  std::shared_ptr<BodySource> body;           // null: the request has no body to read

  // The first value of a header, or nullopt when it is absent. Names are case-insensitive.
  std::optional<std::string> header(std::string_view name) const;
};

// A piece of the path the router named; empty when it named none.
std::string path_param(const Request& request, std::string_view name);

// The declared Content-Length: 0 when the header is absent, nullopt when it is not a whole
// number (optional sign, decimal digits). Values beyond the int64 range are clamped.
std::optional<std::int64_t> declared_content_length(const Request& request);

// The body as a JSON object. A Content-Length of 0 or less (or none) gives {} without reading.
// Throws ValidationError: a Content-Length that is not a whole number, bytes that are not
// UTF-8 ("Invalid JSON request body." when they are not JSON), a value that is not an object.
// The body is read at most once; later calls parse the same bytes.
Json read_json(const Request& request);
}  // namespace quillmere
