/*
 * Builds HTTP requests as plain text, sends them over a loopback socket and splits the answer into
 * its parts. http_get() and http_post() go through request_text() and send_and_receive(), which
 * opens a RawConnection, sends, reads until the server closes and hands the bytes to
 * parse_answer(). The end of an answer is recognised by the close alone and not by Content-Length,
 * so a server that keeps the connection open makes the read run into its time limit.
 */
#include "support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <boost/beast/core/string.hpp>

#include "platform/sockets.h"

namespace quillmere {
namespace {
using Clock = std::chrono::steady_clock;
}

std::optional<std::string> HttpAnswer::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (boost::beast::iequals(boost::beast::string_view(key.data(), key.size()),
                              boost::beast::string_view(name.data(), name.size()))) {
      return value;
    }
  }
  return std::nullopt;
}

Json HttpAnswer::json() const {
  try {
    return Json::parse(body);
  } catch (const std::exception& e) {
    // The raw bytes are printed as well, since an answer that is not JSON is often explained by
    // its status line or headers.
    ADD_FAILURE() << "not JSON: " << e.what() << "\n" << raw;
    return Json();
  }
}

RawConnection::RawConnection(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot connect to port " << port << ": " << std::strerror(errno);
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

void RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // The server may close while bytes are still being sent. A plain write would then raise
    // SIGPIPE, which by default ends the whole test process.
    const ssize_t sent = send_without_broken_pipe_signal(fd_, bytes.data(), bytes.size());
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

void RawConnection::close_sending() { ::shutdown(fd_, SHUT_WR); }

bool RawConnection::closed_by_server_within(std::chrono::milliseconds limit,
                                            std::string* received) {
  // The limit covers the whole wait and not each read, so a server that trickles bytes cannot
  // extend it.
  const auto deadline = Clock::now() + limit;
  char buffer[65536];
  for (;;) {
    // Rounded up, so that a rest of 0.4 ms still waits 1 ms and does not count as time run out.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd wait{fd_, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return true;  // the end, or a reset: closed either way
    // Filled as the bytes arrive, so the caller has the partial answer even when the limit passes.
    if (received) received->append(buffer, static_cast<std::size_t>(count));
  }
}

std::string RawConnection::read_until_closed(std::chrono::milliseconds limit) {
  std::string received;
  if (!closed_by_server_within(limit, &received)) {
    ADD_FAILURE() << "the server did not close the connection; received so far:\n" << received;
  }
  return received;
}

HttpAnswer parse_answer(std::string raw) {
  HttpAnswer answer;
  answer.raw = std::move(raw);
  const std::size_t head_end = answer.raw.find("\r\n\r\n");
  // Without a blank line after the headers only `raw` is set, and the status stays 0.
  if (head_end == std::string::npos) return answer;
  answer.body = answer.raw.substr(head_end + 4);
  std::string_view head(answer.raw.data(), head_end);
  std::size_t line_end = head.find("\r\n");
  answer.status_line = std::string(head.substr(0, line_end));
  // In "HTTP/1.0 200 OK" the code takes positions 9 to 11, so the line needs at least 12
  // characters.
  if (answer.status_line.size() >= 12) answer.status = std::stoi(answer.status_line.substr(9, 3));
  // line_end is the end of the line before the one being read. The search for the next line end
  // gives npos on the last header, whose substr() then runs to the end of the head, and the loop
  // stops after storing it.
  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, line_end - start);
    const std::size_t colon = line.find(':');
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    answer.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return answer;
}

HttpAnswer send_and_receive(int port, std::string_view bytes) {
  RawConnection connection(port);
  connection.send(bytes);
  return parse_answer(connection.read_until_closed());
}

std::string request_text(std::string_view method, std::string_view target, int port,
                         const HeaderLines& headers, const std::optional<std::string>& body) {
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  // An empty body still gets "Content-Length: 0"; only nullopt leaves the header out.
  if (body) text += "Content-Length: " + std::to_string(body->size()) + "\r\n";
  text += "\r\n";
  if (body) text += *body;
  return text;
}

std::string query_encoded(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string encoded;
  // The character is unsigned because isalnum() is undefined for negative values, and so that the
  // shift below gives an index from 0 to 15.
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_') {
      encoded += static_cast<char>(c);
    } else if (c == ' ') {
      encoded += '+';
    } else {
      encoded += '%';
      // The high half comes first: "=" is 0x3D, which gives 3 and 13 and so "%3D". Text in UTF-8
      // is encoded byte by byte.
      encoded += HEX[c >> 4];
      encoded += HEX[c & 0xF];
    }
  }
  return encoded;
}

HttpAnswer http_get(int port, std::string_view target, const HeaderLines& headers) {
  return send_and_receive(port, request_text("GET", target, port, headers));
}

HttpAnswer http_post(int port, std::string_view target, const std::string& body,
                     const HeaderLines& headers) {
  HeaderLines all = {{"Content-Type", "application/json"}};
  // Extra headers are added and do not replace: a Content-Type among them is sent as a second line
  // after the JSON one.
  all.insert(all.end(), headers.begin(), headers.end());
  return send_and_receive(port, request_text("POST", target, port, all, body));
}
}  // namespace quillmere
