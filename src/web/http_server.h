// The loopback HTTP/1.0 server: sockets and threads, no application logic. It listens on
// 127.0.0.1 only, serves every connection on a detached thread of its own, one request per
// connection, and answers by itself what no handler sees: malformed requests (400, 414, 431),
// methods other than GET and POST (501), refused peers (403), bodies over the limit (413), and
// failures a handler let escape (500). Every answer starts with the status line, Server, Date
// and X-Content-Type-Options; the connection is closed after it.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include "web/request_body.h"
#include "web/responses.h"

namespace quillmere {
struct HttpServerOptions {
  // A connection that sends or takes nothing for this long is closed without an answer.
  std::chrono::milliseconds idle_timeout{30000};
  // The whole request (head and body) must have arrived this long after the connection was
  // accepted, however steadily it trickles in; a slower one is closed without an answer, so a
  // client sending a byte now and then cannot hold a connection for good.
  std::chrono::milliseconds request_timeout{60000};
  // A request declaring a longer body is answered 413 and its body is never read.
  std::int64_t max_body_bytes = 16 * 1024 * 1024;
};

class HttpServer {
 public:
  // Called on the connection's thread, for GET and POST requests that passed the checks.
  using RequestHandler = std::function<Response(Request& request)>;

  // Binds 127.0.0.1:`port` (0: a free port the system chooses) with address reuse, and
  // listens; requests wait in the backlog until serve(). Throws Error naming the address and
  // the system's reason when the port cannot be bound.
  HttpServer(int port, RequestHandler handler, HttpServerOptions options = {});
  ~HttpServer();  // closes the listening socket; connection threads finish on their own
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  // From now on the signal (SIGINT for Ctrl+C) makes serve() return true.
  void stop_on_signal(int signal_number);
  // Accepts connections on the calling thread until the signal or stop(), then closes the
  // listening socket. Returns true when the signal ended it. Throws Error when accepting fails
  // for good.
  bool serve();
  void stop();  // from any thread

  struct Shared;  // what connection threads keep: they may outlive the server object

 private:
  void accept_next();
  void retry_accept_later();
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_timer_;
  std::optional<boost::asio::signal_set> signals_;
  std::shared_ptr<const Shared> shared_;
  int port_ = 0;
  bool interrupted_ = false;
  boost::system::error_code accept_failure_;
};
}  // namespace quillmere
