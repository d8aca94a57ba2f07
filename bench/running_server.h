// The program's App and loopback server, serving on a thread of their own, for the benchmarks
// that measure answers over the real server.
#pragma once
#include <thread>

#include "web/app.h"
#include "web/http_server.h"
#include "web/router.h"

namespace quillmere {
struct RunningServer {
  RunningServer()
      : server(0, [this](Request& request) { return route_request(request, app); }),
        serving([this] { server.serve(); }) {}
  ~RunningServer() {
    server.stop();
    serving.join();
    app.jobs.stop();
  }
  App app;
  HttpServer server;
  std::thread serving;
};
}  // namespace quillmere
