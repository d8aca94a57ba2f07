// The text of HTTP messages as the server reads and writes them, without sockets: where a
// request head ends and whether it is too large, the head parsed into a request, and the
// status line and headers of an answer (always HTTP/1.0).
#pragma once
#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include "web/request_body.h"
#include "web/responses.h"

namespace quillmere {
inline constexpr const char* SERVER_VERSION = "QuillmereLocal/0.1";
inline constexpr std::size_t MAX_REQUEST_LINE_BYTES = 16384;  // longer: 414
inline constexpr std::size_t MAX_HEAD_BYTES = 65536;          // request line and headers; 431
inline constexpr std::size_t MAX_HEADER_COUNT = 100;          // more: 431

// Where the request head stands in the bytes received so far.
struct HeadScan {
  std::size_t head_size = 0;        // through the empty line that ends it; 0 while incomplete
  std::optional<Response> refusal;  // the 414 or 431 page once a limit is passed
};
HeadScan scan_request_head(std::string_view received);

// The head (request line, headers and the empty line) as a request without body, or the
// server's own page refusing it (400 malformed, 431 too many headers).
std::variant<Request, Response> parse_request_head(std::string_view head);

// Whether two header names or tokens are equal, ASCII letters compared without their case.
bool same_ignoring_case(std::string_view a, std::string_view b);

// "Sun, 06 Nov 1994 08:49:37 GMT", whatever the locale.
std::string http_date(std::time_t time);

// The status line, Server, Date and X-Content-Type-Options, the answer's own headers in order,
// and the empty line. Throws Error for a header that could split the answer (a line break in a
// value, a name that is not a token).
std::string response_head(const Response& response, std::time_t now);
}  // namespace quillmere
