#include "web/http_server.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>
#include <thread>
#include <variant>
#include <vector>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include "foundation/errors.h"
#include "web/compressed_answers.h"
#include "web/http_messages.h"
#include "web/request_guard.h"

namespace quillmere {
namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct HttpServer::Shared {
  RequestHandler handler;
  HttpServerOptions options;
  int port = 0;
};

namespace {
// How long to read what a client still sends after the answer (see Connection::finish).
constexpr std::chrono::milliseconds LINGER_TIME{2000};

void report(const std::string& text) {
  const std::string line = "Quillmere: " + text + "\n";
  std::fputs(line.c_str(), stderr);  // one call per line keeps lines of threads apart
}

// The connection went away under a read or write: time-out, reset. Nothing more can be sent.
struct ConnectionLost : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One accepted socket with its own io_context, driven synchronously on the connection's
// thread; every read and write must make progress within the idle time-out.
class Connection {
 public:
  Connection(int fd, std::chrono::milliseconds idle_timeout)
      : stream_(tcp::socket(io_, tcp::v4(), fd)), idle_timeout_(idle_timeout) {}

  // Reads after `deadline` fail as a time-out, however recent the last byte was.
  void limit_reads_until(Clock::time_point deadline) { read_deadline_ = deadline; }

  // Some bytes into `data`; 0 at the end of the stream. Throws ConnectionLost.
  std::size_t read_some(char* data, std::size_t size) {
    return run(std::min(Clock::now() + idle_timeout_, read_deadline_), [&](auto done) {
      stream_.async_read_some(asio::buffer(data, size), done);
    });
  }

  void write(std::string_view bytes) {
    while (!bytes.empty()) {  // in pieces, so the time-out measures progress, not the whole
      const std::string_view piece = bytes.substr(0, FILE_STREAM_CHUNK_BYTES);
      run(Clock::now() + idle_timeout_, [&](auto done) {
        asio::async_write(stream_, asio::buffer(piece.data(), piece.size()), done);
      });
      bytes.remove_prefix(piece.size());
    }
  }

  // Ends the answer. Closing a socket with unread input resets the connection, and the reset
  // can reach the client before it has read the answer; so the sending side is shut first
  // and what the client still sends (an unread body) is read and dropped for a short while.
  void finish() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    const auto deadline = Clock::now() + std::min<Clock::duration>(idle_timeout_, LINGER_TIME);
    char discarded[16384];
    try {
      while (run(deadline, [&](auto done) {
        stream_.async_read_some(asio::buffer(discarded), done);
      }) > 0) {
      }
    } catch (const ConnectionLost&) {  // time is up or the client is gone: close either way
    }
  }

  bool lost() const { return lost_; }

 private:
  template <typename Start>
  std::size_t run(Clock::time_point deadline, Start start) {
    if (lost_) throw ConnectionLost("connection closed");
    stream_.expires_at(deadline);
    beast::error_code result;
    std::size_t count = 0;
    start([&](beast::error_code error, std::size_t transferred) {
      result = error;
      count = transferred;
    });
    io_.restart();
    io_.run();
    if (result == asio::error::eof) return 0;
    if (result) {
      lost_ = true;
      throw ConnectionLost(result.message());
    }
    return count;
  }

  asio::io_context io_{1};
  beast::tcp_stream stream_;
  std::chrono::milliseconds idle_timeout_;
  Clock::time_point read_deadline_ = Clock::time_point::max();
  bool lost_ = false;
};

// The body of a request: the bytes read past the head, then the connection.
class ConnectionBody : public BodySource {
 public:
  ConnectionBody(Connection& connection, std::string early_bytes)
      : connection_(connection), early_bytes_(std::move(early_bytes)) {}

 protected:
  std::string read(std::size_t length) override {
    std::string bytes = early_bytes_.substr(0, length);
    char chunk[65536];
    while (bytes.size() < length) {
      const std::size_t count =
          connection_.read_some(chunk, std::min(sizeof chunk, length - bytes.size()));
      if (count == 0) break;  // the peer closed: the body is what arrived
      bytes.append(chunk, count);
    }
    return bytes;
  }

 private:
  Connection& connection_;
  std::string early_bytes_;
};

void write_file_body(Connection& connection, const Response& response) {
  std::int64_t remaining = std::numeric_limits<std::int64_t>::max();
  for (const auto& [name, value] : response.headers) {
    if (!same_ignoring_case(name, "Content-Length")) continue;
    std::from_chars(value.data(), value.data() + value.size(), remaining);  // never past it
  }
  std::vector<char> buffer(FILE_STREAM_CHUNK_BYTES);
  while (remaining > 0) {
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(remaining, static_cast<std::int64_t>(buffer.size())));
    const std::size_t count = response.file->read(buffer.data(), wanted);
    if (count == 0) break;  // the file shrank since its size was taken: send what it has
    connection.write(std::string_view(buffer.data(), count));
    remaining -= static_cast<std::int64_t>(count);
  }
}

struct Head {
  std::string text;         // request line and headers, through the empty line
  std::string early_bytes;  // what was read past it: the beginning of the body
};

// Reads the request head. nullopt when the client closed without sending anything (a
// connection probe); the server's own page for a head that is too large or cut short.
std::variant<std::nullopt_t, Head, Response> read_head(Connection& connection) {
  std::string received;
  char chunk[16384];
  for (;;) {
    HeadScan scan = scan_request_head(received);
    if (scan.refusal) return std::move(*scan.refusal);
    if (scan.head_size > 0) {
      return Head{received.substr(0, scan.head_size), received.substr(scan.head_size)};
    }
    const std::size_t count = connection.read_some(chunk, sizeof chunk);
    if (count == 0) {
      if (received.empty()) return std::nullopt;
      return html_error_page(http::status::bad_request,
                             "The request ended before its headers did.");
    }
    received.append(chunk, count);
  }
}

// The answer the server gives instead of the handler, if any.
std::optional<Response> refusal_before_routing(const Request& request,
                                               const HttpServer::Shared& shared) {
  if (request.method != "GET" && request.method != "POST") {
    return html_error_page(http::status::not_implemented,
                           "Quillmere answers only GET and POST requests.");
  }
  if (auto reason = refusal_reason(request, shared.port)) {
    return json_error(http::status::forbidden, *reason);
  }
  const auto length = declared_content_length(request);
  if (length && *length > shared.options.max_body_bytes) {
    return json_error(http::status::payload_too_large, "The request body is too large.");
  }
  return std::nullopt;
}

Response handler_answer(Request& request, Connection& connection,
                        const HttpServer::Shared& shared) {
  std::string failure;
  try {
    return shared.handler(request);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "Unknown failure.";
  }
  if (connection.lost()) throw ConnectionLost("connection lost while handling the request");
  report(request.method + " " + request.path + " failed: " + failure);
  return json_error(http::status::internal_server_error, "internal_error", failure);
}

void send(Connection& connection, const Request* request, Response response) {
  bool compressed = request != nullptr && prepare_compression(*request, response);
  std::string head;
  try {
    head = response_head(response, std::time(nullptr));
  } catch (const std::exception& e) {
    report((request ? request->method + " " + request->path + " failed: " : "") +
           std::string(e.what()));
    response = json_error(http::status::internal_server_error, "internal_error", e.what());
    compressed = false;
    head = response_head(response, std::time(nullptr));
  }
  connection.write(head);
  if (request && request->method == "HEAD") return;  // the layer's pages only: no body
  if (!response.file) {
    const std::string_view body = response.shared_body ? *response.shared_body : response.body;
    if (!compressed) return connection.write(body);
    try {
      write_gzip(body, [&](std::string_view piece) { connection.write(piece); });
    } catch (const ConnectionLost&) {
      throw;
    } catch (const std::exception& e) {  // the answer had begun: it can only be cut short
      report(request->method + " " + request->path + " cut short: " + e.what());
    }
    return;
  }
  try {
    write_file_body(connection, response);
  } catch (const ConnectionLost&) {
    throw;
  } catch (const std::exception& e) {  // the answer had begun: it can only be cut short
    report((request ? request->method + " " + request->path : std::string("answer")) +
           " cut short: " + e.what());
  }
}

void serve_connection(Connection& connection, const HttpServer::Shared& shared) {
  auto head = read_head(connection);
  if (auto* refusal = std::get_if<Response>(&head)) return send(connection, nullptr, *refusal);
  if (!std::holds_alternative<Head>(head)) return;
  auto parsed = parse_request_head(std::get<Head>(head).text);
  if (auto* refusal = std::get_if<Response>(&parsed)) return send(connection, nullptr, *refusal);
  Request& request = std::get<Request>(parsed);
  if (auto answer = refusal_before_routing(request, shared)) {
    return send(connection, &request, std::move(*answer));
  }
  request.body = std::make_shared<ConnectionBody>(connection, std::get<Head>(head).early_bytes);
  send(connection, &request, handler_answer(request, connection, shared));
}

void connection_thread(std::shared_ptr<const HttpServer::Shared> shared, int fd) {
  try {
    Connection connection(fd, shared->options.idle_timeout);
    connection.limit_reads_until(Clock::now() + shared->options.request_timeout);
    try {
      serve_connection(connection, *shared);
      connection.finish();
    } catch (const ConnectionLost&) {  // the client is gone or silent: nothing left to say
    }
  } catch (const std::exception& e) {
    report(std::string("connection failed: ") + e.what());
  }
}

void close_on_exec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

bool is_transient_accept_error(const boost::system::error_code& error) {
  switch (error.value()) {
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM: case ECONNABORTED: case EINTR:
    case EPROTO: case EPERM:
      return true;
    default:
      return false;
  }
}
}  // namespace

HttpServer::HttpServer(int port, RequestHandler handler, HttpServerOptions options)
    : acceptor_(io_), retry_timer_(io_) {
  if (port < 0 || port > 65535) throw Error("Port " + std::to_string(port) + " is not usable.");
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"),
                               static_cast<unsigned short>(port));
  boost::system::error_code error;
  acceptor_.open(endpoint.protocol(), error);
  if (!error) {
    // Child programs (the browser) must not inherit the socket and keep the port taken.
    close_on_exec(acceptor_.native_handle());
    acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
  }
  if (!error) acceptor_.bind(endpoint, error);
  if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    throw Error("Cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                os_error_text(error.value()));
  }
  port_ = acceptor_.local_endpoint().port();
  shared_ = std::make_shared<const Shared>(Shared{std::move(handler), options, port_});
}

HttpServer::~HttpServer() = default;

void HttpServer::stop_on_signal(int signal_number) {
  signals_.emplace(io_, signal_number);
  signals_->async_wait([this](const boost::system::error_code& error, int) {
    if (error) return;
    interrupted_ = true;
    io_.stop();
  });
}

void HttpServer::stop() {
  asio::post(io_, [this] { io_.stop(); });
}

bool HttpServer::serve() {
  accept_next();
  io_.restart();
  io_.run();
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  if (accept_failure_) {
    throw Error("Accepting connections failed: " + os_error_text(accept_failure_.value()));
  }
  return interrupted_;
}

void HttpServer::accept_next() {
  acceptor_.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
    if (error == asio::error::operation_aborted) return;
    if (error) {
      if (!is_transient_accept_error(error)) {
        accept_failure_ = error;
        io_.stop();
        return;
      }
      report("accepting a connection failed: " + os_error_text(error.value()));
      retry_accept_later();  // out of descriptors or memory: let connections finish first
      return;
    }
    boost::system::error_code release_error;
    const int fd = socket.release(release_error);
    if (!release_error) {
      close_on_exec(fd);
      try {
        std::thread(connection_thread, shared_, fd).detach();
      } catch (const std::system_error& e) {
        ::close(fd);
        report(std::string("cannot start a connection thread: ") + e.what());
      }
    }
    accept_next();
  });
}

void HttpServer::retry_accept_later() {
  retry_timer_.expires_after(std::chrono::milliseconds(100));
  retry_timer_.async_wait([this](const boost::system::error_code& error) {
    if (!error) accept_next();
  });
}
}  // namespace quillmere
