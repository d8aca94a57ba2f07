/*
 * Drives a real HttpServer over loopback sockets and checks the bytes, status codes and connection
 * closings that a client sees. A fixture runs serve() on a background thread, so each test body
 * acts as the client while handlers run on the server's connection threads. Requests answered
 * without the handler are told apart by a shared counter that goes up just before a handler is
 * entered. Several tests send raw bytes in separate steps, because what matters there is when the
 * input stops or how slowly it comes. The last test uses no fixture and looks only at binding.
 */
#include "web/http_server.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>
#include <gtest/gtest.h>
#include "foundation/errors.h"
#include "support/http_client.h"
#include "support/temp_tree.h"

namespace quillmere {
using namespace std::chrono_literals;

// A real server on a free port in this process, with handlers made for each test.
class HttpServerTest : public TempTreeTest {
 protected:
  // The constructor has already bound and listened when this returns, so a test may connect at
  // once: a connection made before serve() runs waits in the backlog. Call it before port(), which
  // dereferences server_.
  void start(HttpServer::RequestHandler handler, HttpServerOptions options = {}) {
    server_ = std::make_unique<HttpServer>(
        0,
        [this, handler](Request& request) {
          // Counted before the handler runs, so a handler that throws is counted too, and the new
          // value is in place before the client can receive that handler's answer.
          ++handled_;
          return handler(request);
        },
        options);
    thread_ = std::thread([this] { server_->serve(); });
  }
  // Answers {"method", "path", "query", "body"}; "/read" reads the body as JSON first, and a
  // validation error of the body is answered 400.
  void start_echo(HttpServerOptions options = {}) {
    start(
        [](Request& request) {
          Json payload = {
              {"method", request.method}, {"path", request.path}, {"query", request.query}};
          // Any other path leaves the body unread, which lets tests send bodies that are large, or
          // declared and never sent, and still get 200.
          if (request.path == "/read") {
            try {
              payload["body"] = read_json(request);
            } catch (const ValidationError& e) {
              // Only validation errors stop here. When the connection is lost during the read, the
              // exception goes on to handler_answer(), which sees lost() and ends the connection
              // without an answer.
              return json_error(http::status::bad_request, e.what());
            }
          }
          return json_response(payload);
        },
        options);
  }
  // stop() must come before join(), since serve() otherwise never returns. It posts to the
  // io_context, so a stop that arrives before serve() has begun to run is still carried out. The
  // join is also needed because destroying a joinable std::thread ends the process.
  void TearDown() override {
    if (server_) {
      server_->stop();
      thread_.join();
    }
    TempTreeTest::TearDown();
  }
  int port() const { return server_->port(); }

  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
  // Atomic because connection threads increment it while the test thread reads it.
  std::atomic<int> handled_{0};
};

TEST_F(HttpServerTest, AnswersHttp10WithItsOwnHeadersFirstThenClosesTheConnection) {
  start([](Request& request) {
    Response response = json_response({{"path", request.path}, {"query", request.query}});
    response.headers.emplace_back("X-Extra", "1");
    return response;
  });
  const HttpAnswer answer = http_get(port(), "/api/scans?x=1&y=%20");
  EXPECT_EQ(answer.status_line, "HTTP/1.0 200 OK");  // whatever version the client spoke
  // An ASSERT, because the indexing below would run past the end of a shorter list. The server's
  // three headers come first, then the two of json_response(), then the one the handler appended:
  // 3 + 2 + 1 = 6.
  ASSERT_EQ(answer.headers.size(), 6u);
  EXPECT_EQ(answer.headers[0].first, "Server");
  EXPECT_TRUE(answer.headers[0].second.starts_with("QuillmereLocal/0.1"));
  EXPECT_EQ(answer.headers[1].first, "Date");
  const std::regex http_date(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d )"
                             R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
                             R"(\d{4} \d\d:\d\d:\d\d GMT)");
  EXPECT_TRUE(std::regex_match(answer.headers[1].second, http_date)) << answer.headers[1].second;
  EXPECT_EQ(answer.headers[2],
            std::make_pair(std::string("X-Content-Type-Options"), std::string("nosniff")));
  EXPECT_EQ(answer.headers[3].second, "application/json; charset=utf-8");
  EXPECT_EQ(answer.headers[4],
            std::make_pair(std::string("Content-Length"), std::to_string(answer.body.size())));
  EXPECT_EQ(answer.headers[5].first, "X-Extra");
  // The query reaches the handler undecoded: %20 is still %20.
  EXPECT_EQ(answer.body, "{\n  \"path\": \"/api/scans\",\n  \"query\": \"x=1&y=%20\"\n}");
}

TEST_F(HttpServerTest, AnswersMethodsOtherThanGetAndPostItself) {
  start_echo();
  // The lower-case "get" belongs here because the method comparison is case-sensitive.
  for (const char* method : {"PUT", "HEAD", "DELETE", "OPTIONS", "PATCH", "get"}) {
    SCOPED_TRACE(method);
    const HttpAnswer answer = send_and_receive(port(), request_text(method, "/api/scans", port()));
    EXPECT_EQ(answer.status, 501);
    EXPECT_EQ(answer.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
    // send() returns right after the head for HEAD, so the status and headers are still checked
    // above while the body must be empty.
    if (std::string(method) == "HEAD") {
      EXPECT_EQ(answer.body, "");
    } else {
      EXPECT_NE(answer.body.find("Error 501"), std::string::npos);
    }
  }
  EXPECT_EQ(handled_, 0);
}

TEST_F(HttpServerTest, AnswersMalformedRequestsWithItsOwnPages) {
  start_echo();
  std::string many_headers = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n";
  // With the Host line above, this makes 102 headers, each of them well formed, so only their
  // number can be the reason for the 431.
  for (int i = 0; i < 101; ++i) many_headers += "X-H" + std::to_string(i) + ": v\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  };
  // The HTML content type expected of every case separates these pages from the JSON errors used
  // for 403, 413 and 500. The NUL bytes are added as std::string(1, '\0') because a NUL inside a
  // literal would end the text when it is converted from a char pointer.
  const Case cases[] = {
      {"no request line", "garbage\r\n\r\n", 400},
      {"a header without colon", "GET / HTTP/1.1\r\nBroken header\r\n\r\n", 400},
      {"a space in the target", "GET /a b HTTP/1.1\r\n\r\n", 400},
      {"no version", "GET /\r\n\r\n", 400},
      {"a long request line", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", 414},
      {"a long header", "GET / HTTP/1.1\r\nX-Big: " + std::string(70000, 'b') + "\r\n\r\n", 431},
      {"too many headers", many_headers + "\r\n", 431},
      {"two different lengths",
       request_text("POST", "/read", port(), {{"Content-Length", "2"}, {"Content-Length", "9"}}) +
           "{}",
       400},
      {"a NUL byte in a header", "GET / HTTP/1.1\r\nX-A: a" + std::string(1, '\0') + "b\r\n\r\n",
       400},
      {"a NUL byte in the target", "GET /a" + std::string(1, '\0') + " HTTP/1.1\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpAnswer answer = send_and_receive(port(), c.bytes);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.header("Content-Type"), "text/html; charset=utf-8");
  }
  // Closing only the sending side makes read_some() return 0 with part of a head received, which
  // gives a 400. The client can still read, so the answer reaches it.
  RawConnection cut_short(port());
  cut_short.send("GET / HTTP/1.1\r\nHost: x");
  cut_short.close_sending();
  EXPECT_EQ(parse_answer(cut_short.read_until_closed()).status, 400);
  EXPECT_EQ(handled_, 0);
}

TEST_F(HttpServerTest, RefusesRequestsNotAddressedToItBeforeAnyHandler) {
  start_echo();
  const std::string origin = "http://127.0.0.1:" + std::to_string(port());
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  };
  const Case cases[] = {
      {"foreign Host",
       "GET / HTTP/1.1\r\nHost: attacker.example:" + std::to_string(port()) + "\r\n\r\n", 403},
      {"no Host", "GET / HTTP/1.0\r\n\r\n", 403},
      {"foreign Origin",
       request_text("POST", "/read", port(), {{"Origin", "http://evil.example"}}, "{}"), 403},
      {"cross-site fetch",
       request_text("POST", "/read", port(), {{"Sec-Fetch-Site", "cross-site"}}, "{}"), 403},
      {"our own page",
       request_text("POST", "/read", port(),
                    {{"Origin", origin}, {"Sec-Fetch-Site", "same-origin"}}, "{}"),
       200},
      {"localhost", "GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(port()) + "\r\n\r\n",
       200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter runs on across the cases, so each one checks the difference: 1 for an answer of
    // 200, 0 for a refusal.
    const int handled_before = handled_;
    const HttpAnswer answer = send_and_receive(port(), c.bytes);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(handled_ - handled_before, c.status == 200 ? 1 : 0);
    if (c.status == 403) {
      EXPECT_TRUE(answer.json().contains("error"));
      EXPECT_EQ(answer.json().size(), 1u);
    }
  }
}

TEST_F(HttpServerTest, RefusesAnOversizedBodyWithoutWaitingForIt) {
  start_echo();
  // Only the head is sent: an answer proves the body was never waited for.
  const HttpAnswer answer = send_and_receive(
      port(), request_text("POST", "/read", port(), {{"Content-Length", "16777217"}}));
  // The declared 16777217 is 16 * 1024 * 1024 + 1, one byte over the default limit.
  EXPECT_EQ(answer.status, 413);
  EXPECT_EQ(answer.json(), Json({{"error", "The request body is too large."}}));
  EXPECT_EQ(handled_, 0);
  // Exactly the limit is accepted, since the check is "greater than". The body never comes here
  // either, so the path has to be one whose handler does not read it.
  const HttpAnswer at_limit = send_and_receive(
      port(), request_text("POST", "/ignore", port(), {{"Content-Length", "16777216"}}));
  EXPECT_EQ(at_limit.status, 200);
}

TEST_F(HttpServerTest, ReadsAJsonBodyOnlyWhenTheHandlerAsksForIt) {
  start_echo();
  struct Case {
    const char* name;
    HeaderLines headers;
    std::string body;
    int status;
    Json answer_body;  // the "body" member, or the error body
  };
  // Content-Length counts bytes, not characters: the first body has 15 characters but 16 bytes,
  // because its last letter takes two in UTF-8. Without a Content-Length the body counts as empty
  // and reads as an empty object, even when chunked data follows.
  const Case cases[] = {
      {"an object",
       {{"Content-Length", "16"}},
       "{\"name\": \"zo\xc3\xab\"}",
       200,
       Json{{"name", "zo\xc3\xab"}}},
      {"no length", {}, "", 200, Json::object()},
      {"chunked is not read",
       {{"Transfer-Encoding", "chunked"}},
       "2\r\n{}\r\n0\r\n\r\n",
       200,
       Json::object()},
      {"a length that is no number",
       {{"Content-Length", "ten"}},
       "{}",
       400,
       Json{{"error", "The Content-Length header must be a whole number."}}},
      {"an array",
       {{"Content-Length", "2"}},
       "[]",
       400,
       Json{{"error", "JSON request body must be an object."}}},
      {"a lone brace",
       {{"Content-Length", "1"}},
       "{",
       400,
       Json{{"error", "Invalid JSON request body."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(port());
    connection.send(request_text("POST", "/read", port(), c.headers));
    std::this_thread::sleep_for(20ms);  // the body arrives after the head, as over a network
    connection.send(c.body);
    const HttpAnswer answer = parse_answer(connection.read_until_closed());
    EXPECT_EQ(answer.status, c.status);
    // A success is compared by its "body" member alone, an error by the whole answer.
    EXPECT_EQ(c.status == 200 ? answer.json()["body"] : answer.json(), c.answer_body);
  }
  // A handler that answers without reading leaves a large body unread; the answer still
  // arrives whole instead of being lost to a reset connection.
  const std::string large(4 * 1024 * 1024, ' ');
  // About 4 MiB stays under the 16 MiB limit, so the request reaches the handler rather than
  // ending in a 413. finish() then reads and drops the unread bytes.
  const HttpAnswer unread = http_post(port(), "/ignore", "{}" + large);
  EXPECT_EQ(unread.status, 200);
  EXPECT_EQ(unread.json()["path"], "/ignore");
}

TEST_F(HttpServerTest, ClosesASilentConnectionWithoutAnAnswer) {
  HttpServerOptions options;
  options.idle_timeout = 200ms;
  start_echo(options);
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each case leaves the server waiting for more input: for a first byte, for the end of the head,
  // or for the other six of ten body bytes. Bare line feeds do not end a head, so that request
  // counts as unfinished too.
  const Case cases[] = {
      {"nothing sent", ""},
      {"half a head", "GET / HTTP/1.1\r\nHost: 127.0.0.1"},
      {"a body shorter than declared",
       request_text("POST", "/read", port(), {{"Content-Length", "10"}}) + "{\"a\""},
      {"bare line feeds", "GET / HTTP/1.1\nHost: 127.0.0.1:" + std::to_string(port()) + "\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(port());
    connection.send(c.bytes);
    std::string received;
    // The 10 s are only an upper bound for slow machines; the close is due after about 200 ms of
    // silence.
    EXPECT_TRUE(connection.closed_by_server_within(10s, &received));
    EXPECT_EQ(received, "");
  }
  EXPECT_EQ(http_get(port(), "/").status, 200);  // the server itself goes on
}

TEST_F(HttpServerTest, ClosesARequestThatTricklesInPastItsTimeLimit) {
  HttpServerOptions options;
  options.idle_timeout = 5s;  // every byte comes well within it
  options.request_timeout = 500ms;
  start_echo(options);
  struct Case {
    const char* name;
    std::string head;  // sent at once
    std::string trickle;
  };
  // Neither trickle completes its request early: the X bytes never end the header line, and the
  // body needs all 200 bytes, about 10 s at 50 ms each.
  const Case cases[] = {
      {"the head", "GET / HTTP/1.1\r\n", std::string(200, 'X')},
      {"the body", request_text("POST", "/read", port(), {{"Content-Length", "200"}}),
       std::string(200, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(port());
    connection.send(c.head);
    const auto started = std::chrono::steady_clock::now();
    bool closed = false;
    for (char byte : c.trickle) {
      connection.send(std::string_view(&byte, 1));
      // The wait for a close also sets the pace of the trickle.
      if ((closed = connection.closed_by_server_within(50ms))) break;
    }
    EXPECT_TRUE(closed);
    // The bound lies below the 5 s idle time-out, so a close caused by that time-out could not
    // pass for the 500 ms request limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  }
  EXPECT_EQ(http_get(port(), "/").status, 200);
}

TEST_F(HttpServerTest, AnswersAFailureThatEscapesAHandler) {
  start([](Request& request) -> Response {
    if (request.path == "/throw") throw Error("The disk vanished.");
    if (request.path == "/throw-other") throw 42;
    Response response = html_response("<p>hi</p>");
    // Sent as it stands, the line break would start a second header. The handler returns normally
    // here; response_head() throws inside send() before anything is written, so a complete 500 can
    // still replace the answer.
    response.headers.emplace_back("X-Injected", "a\r\nSet-Cookie: x=1");
    return response;
  });
  struct Case {
    const char* path;
    const char* message;
  };
  const Case cases[] = {{"/throw", "The disk vanished."},
                        {"/throw-other", "Unknown failure."},
                        {"/bad-header", "The answer has an invalid header: X-Injected"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const HttpAnswer answer = http_get(port(), c.path);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.json(), Json({{"error", "internal_error"}, {"message", c.message}}));
    EXPECT_FALSE(answer.header("Set-Cookie"));
  }
}

TEST_F(HttpServerTest, StreamsAFileAnswerUpToItsContentLength) {
  std::string content;
  // Counting numbers make the content differ from place to place, so a piece sent twice, left out
  // or out of order shows up in the comparison.
  for (int i = 0; content.size() < 700000; ++i) content += std::to_string(i) + ",";
  const std::string file = write("clip.mp4", content);
  start([file](Request& request) {
    Response response;
    response.file = FileStream::open(file);
    // For "/part" the declared 1000 is what stops write_file_body(), although the file holds over
    // 700000 bytes.
    const std::string length =
        request.path == "/part" ? "1000" : std::to_string(response.file->size());
    response.headers = {{"Content-Type", "video/mp4"},
                        {"Content-Disposition", "inline; filename=\"clip.mp4\""},
                        {"Content-Length", length}};
    return response;
  });
  const HttpAnswer whole = http_get(port(), "/whole");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("Content-Disposition"), "inline; filename=\"clip.mp4\"");
  EXPECT_EQ(whole.body.size(), content.size());
  // Compared inside EXPECT_TRUE so that a failure does not print both bodies in full.
  EXPECT_TRUE(whole.body == content);
  EXPECT_EQ(http_get(port(), "/part").body, content.substr(0, 1000));
}

TEST_F(HttpServerTest, ServesEachConnectionOnItsOwnThread) {
  std::mutex mutex;
  std::condition_variable changed;
  bool waiting = false;
  bool released = false;
  start([&](Request& request) {
    std::unique_lock lock(mutex);
    if (request.path == "/release") {
      released = true;
    } else {
      waiting = true;
    }
    changed.notify_all();
    // Waiting gives up the mutex, so the "/release" handler can enter and set the flag; that
    // handler finds it already true and goes straight on. If connections were served one after
    // another, "/wait" would give up after 20 s and answer false, failing the last check.
    changed.wait_for(lock, 20s, [&] { return released; });
    return json_response({{"released", released}});
  });
  HttpAnswer waited;
  std::thread waiter([&] { waited = http_get(port(), "/wait"); });
  {
    std::unique_lock lock(mutex);
    // Makes sure that "/wait" is inside its handler before "/release" is sent.
    changed.wait_for(lock, 20s, [&] { return waiting; });
  }
  // The first request holds its thread inside the handler; another connection is answered.
  EXPECT_EQ(http_get(port(), "/release").json(), Json({{"released", true}}));
  // Must come before waited is read, because the waiter thread writes it.
  waiter.join();
  EXPECT_EQ(waited.json(), Json({{"released", true}}));
}

TEST(HttpServerBindTest, ATakenPortIsAnErrorNamingTheAddress) {
  // Listening starts in the constructor, so the port is taken although serve() is never called.
  // Address reuse does not let a second socket bind the same address while another listens on it.
  HttpServer first(0, [](Request&) { return Response(); });
  try {
    HttpServer second(first.port(), [](Request&) { return Response(); });
    FAIL() << "bound a taken port";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(first.port())),
              std::string::npos)
        << e.what();
  }
}
}  // namespace quillmere
