#include "web/http_messages.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/write.hpp>
#include "foundation/errors.h"
#include "foundation/plain_text.h"

namespace quillmere {
namespace {
namespace beast = boost::beast;


bool is_token_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Not allowed in a header value; a tab is.
bool is_control_char(char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f; }

Response malformed_head() {
  return html_error_page(http::status::bad_request, "The request line or a header is malformed.");
}

// The lines of a head without the empty line that ends it.
std::vector<std::string_view> head_lines(std::string_view head) {
  head.remove_suffix(4);
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = head.find("\r\n", start);
    lines.push_back(head.substr(start, end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 2;
  }
}
}  // namespace

HeadScan scan_request_head(std::string_view received) {
  HeadScan scan;
  const std::size_t line_end = received.find("\r\n");
  if ((line_end == std::string_view::npos ? received.size() : line_end) > MAX_REQUEST_LINE_BYTES) {
    scan.refusal = html_error_page(http::status::uri_too_long, "The request line is too long.");
    return scan;
  }
  const std::size_t head_end = received.find("\r\n\r\n");
  const std::size_t size = head_end == std::string_view::npos ? received.size() : head_end + 4;
  if (size > MAX_HEAD_BYTES) {
    scan.refusal = html_error_page(http::status::request_header_fields_too_large,
                                   "The request headers are too large.");
    return scan;
  }
  if (head_end != std::string_view::npos) scan.head_size = size;
  return scan;
}

// The parser refuses a Content-Length that is not a whole number, but that is for the body
// reader to report (only a handler that reads the body fails on it). So Content-Length lines
// are taken out before parsing and the first is put back afterwards. Repeats must agree: with
// two different lengths no one can tell where the body ends.
std::variant<Request, Response> parse_request_head(std::string_view head) {
  const std::vector<std::string_view> lines = head_lines(head);
  if (lines.size() - 1 > MAX_HEADER_COUNT) {
    return html_error_page(http::status::request_header_fields_too_large,
                           "The request has too many headers.");
  }
  std::optional<std::string> content_length;
  std::string parsed_text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    if (i > 0 && colon != std::string_view::npos &&
        same_ignoring_case(lines[i].substr(0, colon), "Content-Length")) {
      // These lines never reach the parser, so what it would refuse in a value (a bare carriage
      // return or another control character) is refused here.
      const std::string_view raw_value = lines[i].substr(colon + 1);
      if (std::any_of(raw_value.begin(), raw_value.end(), is_control_char)) return malformed_head();
      const std::string value = trim_blanks(raw_value, " \t");  // optional white space
      if (content_length && *content_length != value) {
        return html_error_page(http::status::bad_request,
                               "The request has conflicting Content-Length headers.");
      }
      content_length = value;
      continue;
    }
    parsed_text.append(lines[i]).append("\r\n");
  }
  parsed_text += "\r\n";

  http::request_parser<http::empty_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(MAX_HEAD_BYTES * 2));
  beast::error_code error;
  parser.put(boost::asio::buffer(parsed_text), error);
  if (error == http::error::need_more) error = {};  // a chunked body would follow
  if (error || !parser.is_header_done()) return malformed_head();
  const auto& message = parser.get();
  Request request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  const std::size_t question_mark = request.target.find('?');
  request.path = request.target.substr(0, question_mark);
  if (question_mark != std::string::npos) request.query = request.target.substr(question_mark + 1);
  request.headers = message.base();
  if (content_length) request.headers.insert(http::field::content_length, *content_length);
  return request;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return beast::iequals(beast::string_view(a.data(), a.size()),
                        beast::string_view(b.data(), b.size()));
}

std::string http_date(std::time_t time) {
  static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[utc.tm_wday],
                utc.tm_mday, MONTHS[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  return text;
}

std::string response_head(const Response& response, std::time_t now) {
  http::response_header<> header;
  header.version(10);
  header.result(response.status);
  header.set(http::field::server, SERVER_VERSION);
  header.set(http::field::date, http_date(now));
  header.set("X-Content-Type-Options", "nosniff");
  for (const auto& [name, value] : response.headers) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char) ||
        value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      throw Error("The answer has an invalid header: " + name);
    }
    header.insert(name, value);
  }
  std::ostringstream text;
  text << header;
  return text.str();
}
}  // namespace quillmere
