// A tiny HTTP client over raw sockets for tests: sends exactly the bytes given to
// 127.0.0.1:port and reads the whole answer until the server closes the connection.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "foundation/json_writer.h"

namespace quillmere {
struct HttpAnswer {
  std::string raw;          // every byte the server sent; empty when it sent none
  std::string status_line;  // "HTTP/1.0 200 OK"
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;

  // The first value of a header (name in any letter case), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
  Json json() const;  // the body parsed; fails the test when it is not JSON
};

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

// A connection kept open between steps, for tests of partial requests and time-outs.
class RawConnection {
 public:
  explicit RawConnection(int port);  // connects; fails the test when it cannot
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void send(std::string_view bytes);  // all of them; a failure is ignored (the server may close)
  void close_sending();               // shuts down our sending side: the server sees the end
  // Everything the server sends until it closes, or until `limit` has passed.
  std::string read_until_closed(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // True when the server closed the connection within `limit` (with or without an answer).
  bool closed_by_server_within(std::chrono::milliseconds limit, std::string* received = nullptr);

 private:
  int fd_ = -1;
};

HttpAnswer parse_answer(std::string raw);
// Sends `bytes` on a new connection and reads the answer.
HttpAnswer send_and_receive(int port, std::string_view bytes);
// A request with "Host: 127.0.0.1:<port>", the extra header lines, and for a body a
// Content-Length; HTTP/1.1 as browsers send it.
std::string request_text(std::string_view method, std::string_view target, int port,
                         const HeaderLines& headers = {},
                         const std::optional<std::string>& body = std::nullopt);
// `text` as a query value: letters, digits and "/-._" kept, blanks as "+", the rest %XX.
std::string query_encoded(std::string_view text);
HttpAnswer http_get(int port, std::string_view target, const HeaderLines& headers = {});
HttpAnswer http_post(int port, std::string_view target, const std::string& body = "{}",
                     const HeaderLines& headers = {});
}  // namespace quillmere
