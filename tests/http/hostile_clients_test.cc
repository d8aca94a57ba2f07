// The real program against clients that mean harm: pages of other sites (forged form posts,
// no-cors fetches, DNS rebinding) on every route, a corpus of malformed requests, and many
// slow connections held open while the user's own page goes on being served.
// QUILLMERE_HOSTILE_LONG=1 also waits for the server's own time-out on the requests it waits
// for (over 30 seconds).
#include <atomic>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <gtest/gtest.h>
#include "support/fake_programs.h"
#include "support/file_contents.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_tree.h"
#include "web/router.h"

namespace quillmere {
namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each review action's name in the path, and its route's name.
struct ScanAction {
  const char* action;
  const char* route;
};
constexpr ScanAction SCAN_ACTIONS[] = {
    {"approve-group", "approve a group"},
    {"ignore-group", "ignore a group"},
    {"approve-groups", "approve groups"},
    {"ignore-groups", "ignore groups"},
    {"approve-confirmed", "approve all confirmed"},
    {"move-approved", "move approved"},
    {"restore", "restore moved"},
    {"purge-vault", "purge the vault"},
    {"no-such-action", "unknown review action"},
};

bool long_run() {
  const char* value = std::getenv("QUILLMERE_HOSTILE_LONG");
  return value && std::string(value) == "1";
}
}  // namespace

class HostileClientsTest : public TempTreeTest {
 protected:
  // Two groups of real files scanned by the real program; the first group is moved to the
  // vault and the second approved, so that a move, a restore or a purge would each change
  // files if a refused request ever reached them. Desktop programs are stand-ins that record
  // every call.
  void SetUp() override {
    TempTreeTest::SetUp();
    write("data/Downloads/report.pdf", "quarterly report");
    write("data/Desktop/report.pdf", "quarterly report");
    write("data/Downloads/photo.jpg", "holiday photo");
    write("data/Desktop/photo.jpg", "holiday photo");
    fakes_.emplace(path("bin"));
    for (const char* program : {"osascript", "open", "zenity", "kdialog", "xdg-open"}) {
      fakes_->install(program, "echo /tmp");
    }
    server_.emplace(EnvironmentChanges{{"HOME", root()}, {"PATH", fakes_->path_variable()}});
    const HttpAnswer scan =
        http_post(port(), "/api/scan", Json({{"folders", {path("data")}}}).dump());
    ASSERT_EQ(scan.status, 200) << scan.body;
    scan_id_ = scan.json()["scan"]["scan_id"];
    const Json groups = http_get(port(), "/api/scan/" + scan_id_ + "/groups").json()["groups"];
    ASSERT_EQ(groups.size(), 2u);
    for (const Json& group : groups) group_ids_.push_back(group["group_id"]);
    duplicate_ = groups[0]["duplicates"][0]["path"];
    ASSERT_EQ(action("approve-group", Json{{"group_id", group_ids_[0]}}).status, 200);
    ASSERT_EQ(action("move-approved").json()["move"]["moved_count"], 1);
    ASSERT_EQ(action("approve-group", Json{{"group_id", group_ids_[1]}}).status, 200);
  }

  int port() const { return server_->port(); }
  std::string local_host() const { return "127.0.0.1:" + std::to_string(port()); }
  HttpAnswer action(const std::string& name, const Json& body = Json::object()) {
    return http_post(port(), "/api/scan/" + scan_id_ + "/" + name, body.dump());
  }

  // A request that would act if it reached its handler: path and JSON body.
  struct Sample {
    std::string path;
    Json body;
  };
  // Samples for every POST route, keyed by the route's name.
  std::map<std::string, std::vector<Sample>> post_samples() const {
    std::map<std::string, std::vector<Sample>> samples = {
        {"folder picker", {{"/api/select-folder", Json::object()}}},
        {"background scan", {{"/api/scan/start", {{"folders", {path("data")}}}}}},
        {"synchronous scan", {{"/api/scan", {{"folders", {path("data")}}}}}},
        {"folder check", {{"/api/check-folder", {{"path", path("data")}}}}},
        {"reveal in Finder",
         {{"/api/reveal-in-finder", {{"scan_id", scan_id_}, {"path", path("data/Downloads/photo.jpg")}}}}},
        {"privacy settings", {{"/api/open-privacy-settings", Json::object()}}},
    };
    for (const ScanAction& action : SCAN_ACTIONS) {
      samples[action.route].push_back(
          {"/api/scan/" + scan_id_ + "/" + action.action,
           {{"group_id", group_ids_[0]},
            {"group_ids", group_ids_},
            {"confirmation_phrase", "VCLOLDZLA NLNPI"}}});
    }
    return samples;
  }
  // Samples for every GET route, keyed by the route's name.
  std::map<std::string, std::vector<std::string>> get_samples() const {
    const std::string scan = "/api/scan/" + scan_id_;
    const std::string preview_query =
        "?scan_id=" + scan_id_ + "&path=" + query_encoded(path("data/Downloads/photo.jpg"));
    return {
        {"dashboard page", {"/", "/home", "/dashboard"}},
        {"scan page", {"/scan"}},
        {"results page", {"/results"}},
        {"dashboard data", {"/api/dashboard"}},
        {"scan list", {"/api/scans"}},
        {"job status", {"/api/scan/status/x"}},
        {"job result", {"/api/scan/result/x"}},
        {"scan groups", {scan + "/groups"}},
        {"space to get back", {scan + "/storage"}},
        {"cleanup candidates", {scan + "/cleanup-candidates"}},
        {"approval summary", {scan + "/approvals"}},
        {"action progress", {scan + "/action-progress"}},
        {"scan overview", {scan + "/overview"}},
        {"preview metadata", {"/api/file-preview" + preview_query}},
        {"preview content", {"/api/file-preview/content" + preview_query}},
        {"scan summary", {scan}},
        {"static file", {"/static/quillmere.css"}},
    };
  }

  std::optional<FakePrograms> fakes_;
  std::optional<ServerProcess> server_;
  std::string scan_id_;
  std::vector<std::string> group_ids_;
  std::string duplicate_;  // in the vault
};

// What a browser sends for a page of another site, or for a page on a name that was made to
// point at 127.0.0.1; the Host line is replaced by `host` when given.
struct ForeignRequest {
  const char* name;
  std::optional<std::string> host;  // "" sends no Host line; nullopt ours
  HeaderLines headers;
};

std::vector<ForeignRequest> foreign_requests(int port) {
  const std::string p = std::to_string(port);
  return {
      {"form post of JSON as text/plain",
       std::nullopt,
       {{"Content-Type", "text/plain"}, {"Origin", "http://evil.example"},
        {"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"}}},
      {"urlencoded form post from a browser without Sec-Fetch",
       std::nullopt,
       {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", "https://evil.example"}}},
      {"form post from a sandboxed frame",
       std::nullopt,
       {{"Content-Type", "text/plain"}, {"Origin", "null"}}},
      {"no-cors fetch",
       std::nullopt,
       {{"Content-Type", "text/plain;charset=UTF-8"}, {"Origin", "http://evil.example"},
        {"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Site", "cross-site"}}},
      {"cross-site without Origin", std::nullopt, {{"Sec-Fetch-Site", "cross-site"}}},
      {"a page on another local port",
       std::nullopt,
       {{"Origin", "http://127.0.0.1:" + std::to_string(port + 1)}, {"Sec-Fetch-Site", "same-site"}}},
      {"a look-alike origin", std::nullopt, {{"Origin", "http://127.0.0.1:" + p + ".evil.example"}}},
      {"DNS rebinding",
       "evil.example:" + p,
       {{"Content-Type", "application/json"}, {"Origin", "http://evil.example:" + p},
        {"Sec-Fetch-Site", "same-origin"}}},
      {"rebinding on a name that begins like ours",
       "127.0.0.1.evil.example:" + p,
       {{"Origin", "http://127.0.0.1.evil.example:" + p}, {"Sec-Fetch-Site", "same-origin"}}},
      {"rebinding on a localhost look-alike", "localhost.evil.example:" + p, {}},
      {"a foreign Host without port", "evil.example", {}},
      {"our address on another port", "127.0.0.1:" + std::to_string(port + 1), {}},
      {"a second, foreign Host", std::nullopt, {{"Host", "evil.example:" + p}}},
      {"no Host", "", {}},
  };
}

std::string foreign_request_text(const ForeignRequest& foreign, const std::string& method,
                                 const std::string& target, int port,
                                 const std::optional<std::string>& body) {
  std::string text = request_text(method, target, port, foreign.headers, body);
  if (foreign.host) {
    const std::string ours = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    text.replace(text.find(ours), ours.size(),
                 foreign.host->empty() ? "" : "Host: " + *foreign.host + "\r\n");
  }
  return text;
}

TEST_F(HostileClientsTest, ForeignPagesAreRefusedOnEveryRouteBeforeAnyHandlerRuns) {
  // Every route of the router has a sample here, and each sample reaches the route it names.
  const auto posts = post_samples();
  const auto gets = get_samples();
  std::set<const Route*> reached;
  for (const auto& [name, samples] : posts) {
    for (const Sample& sample : samples) {
      const Route* route = match_route("POST", sample.path).route;
      ASSERT_TRUE(route && route->name == name) << sample.path;
      reached.insert(route);
    }
  }
  for (const auto& [name, targets] : gets) {
    for (const std::string& target : targets) {
      const Route* route = match_route("GET", target.substr(0, target.find('?'))).route;
      ASSERT_TRUE(route && route->name == name) << target;
      reached.insert(route);
    }
  }
  for (const char* method : {"GET", "POST"}) {
    for (const Route& route : routes_of(method)) {
      EXPECT_TRUE(reached.count(&route)) << "no sample for " << method << " " << route.name;
    }
  }

  const auto files_before = files_under(root());
  const std::string scans_before = http_get(port(), "/api/scans").body;
  int refused = 0;
  for (const ForeignRequest& foreign : foreign_requests(port())) {
    SCOPED_TRACE(foreign.name);
    for (const auto& [route, samples] : posts) {
      for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.path);
        const HttpAnswer answer = send_and_receive(
            port(), foreign_request_text(foreign, "POST", sample.path, port(), sample.body.dump()));
        EXPECT_EQ(answer.status, 403) << answer.raw;
        EXPECT_EQ(answer.json().size(), 1u);
        refused += answer.status == 403;
      }
    }
    // Reads through a rebound name are refused too: the page could otherwise read the answers.
    if (!foreign.host) continue;
    for (const auto& [route, targets] : gets) {
      for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        const HttpAnswer answer =
            send_and_receive(port(), foreign_request_text(foreign, "GET", target, port(), {}));
        EXPECT_EQ(answer.status, 403) << answer.raw;
        EXPECT_EQ(answer.body.find(scan_id_), std::string::npos);
        refused += answer.status == 403;
      }
    }
  }
  std::cout << "[ refused  ] " << refused << " foreign requests\n";

  // Nothing ran: no file changed (the stand-ins record each call in files here too), no scan.
  EXPECT_EQ(files_under(root()), files_before);
  EXPECT_EQ(http_get(port(), "/api/scans").body, scans_before);
  for (const char* program : {"osascript", "open", "zenity", "kdialog", "xdg-open"}) {
    EXPECT_TRUE(fakes_->calls(program).empty()) << program;
  }

  // The same requests from our own page are served: every GET sample is answered by its
  // route, and the move and restore had work to do.
  const HeaderLines own_page = {{"Origin", "http://" + local_host()},
                                {"Sec-Fetch-Site", "same-origin"}};
  for (const auto& [route, targets] : gets) {
    for (const std::string& target : targets) {
      EXPECT_NE(http_get(port(), target, own_page).status, 403) << target;
    }
  }
  EXPECT_EQ(http_post(port(), "/api/scan/" + scan_id_ + "/move-approved", "{}", own_page)
                .json()["move"]["moved_count"],
            1);
  EXPECT_EQ(http_post(port(), "/api/scan/" + scan_id_ + "/restore", "{}", own_page)
                .json()["restore"]["restored_count"],
            2);
}

// A request the server must refuse or wait out. `status` 0: it waits for bytes that never come
// and closes the connection at its time-out without an answer.
struct MalformedCase {
  std::string name;
  std::string bytes;
  int status;
};

std::vector<MalformedCase> malformed_corpus(int port, const std::string& action_path) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string post = "POST " + action_path + " HTTP/1.1\r\n" + host;
  std::string many_headers = "GET /api/scans HTTP/1.1\r\n" + host;
  for (int i = 0; i < 150; ++i) many_headers += "X-H" + std::to_string(i) + ": v\r\n";
  return {
      {"empty request line", "\r\n\r\n", 400},
      {"binary request line", "\x16\x03\x01\x02\xfc\x03\x03 garbage\r\n\r\n", 400},
      {"no target", "GET HTTP/1.1\r\n" + host + "\r\n", 400},
      {"unknown version", "GET /api/scans HTTP/9.9\r\n" + host + "\r\n", 400},
      {"lower-case method", "get /api/scans HTTP/1.1\r\n" + host + "\r\n", 501},
      {"absolute target elsewhere", "GET http://evil.example/api/scans HTTP/1.1\r\n" + host + "\r\n",
       404},
      {"NUL in the target", "GET /api/scans" + std::string(1, '\0') + "x HTTP/1.1\r\n" + host + "\r\n",
       400},
      {"NUL in a header",
       std::string("GET /api/scans HTTP/1.1\r\n") + host + "X-A: a" + std::string(1, '\0') + "\r\n\r\n",
       400},
      {"header without a name", "GET /api/scans HTTP/1.1\r\n" + host + ": v\r\n\r\n", 400},
      {"space before the colon", "GET /api/scans HTTP/1.1\r\n" + host + "X-A : v\r\n\r\n", 400},
      // An obsolete folded line is joined with a blank, as HTTP/1.1 allows.
      {"folded header line", "GET /api/scans HTTP/1.1\r\n" + host + "X-A: v\r\n  w\r\n\r\n", 200},
      {"request line of 1 MB", "GET /" + std::string(1 << 20, 'a') + " HTTP/1.1\r\n", 414},
      {"header of 100 kB", "GET /api/scans HTTP/1.1\r\n" + host + "X-Big: " + std::string(100000, 'b') +
                               "\r\n\r\n",
       431},
      {"150 headers", many_headers + "\r\n", 431},
      {"length that is no number", post + "Content-Length: 12abc\r\n\r\n{}", 400},
      {"length in hexadecimal", post + "Content-Length: 0x10\r\n\r\n{}", 400},
      {"two different lengths", post + "Content-Length: 2\r\nContent-Length: 30\r\n\r\n{}", 400},
      {"length beyond 64 bits", post + "Content-Length: 99999999999999999999999\r\n\r\n{}", 413},
      {"length of 1 GB", post + "Content-Length: 1073741824\r\n\r\n{}", 413},
      {"invalid JSON body", post + "Content-Length: 5\r\n\r\n{{{{{", 400},
      {"body not UTF-8", post + "Content-Length: 4\r\n\r\n\"\xff\xfe\"", 400},
      {"body of a JSON array", post + "Content-Length: 2\r\n\r\n[]", 400},
      {"deeply nested body", post + "Content-Length: 20000\r\n\r\n" + std::string(10000, '[') +
                                 std::string(10000, ']'),
       400},
      {"chunked junk", post + "Transfer-Encoding: chunked\r\n\r\nzz\r\nnot a chunk\r\n", 400},
      {"pipelined garbage after a request",
       "GET /api/scans HTTP/1.1\r\n" + host + "\r\n\x01\x02 garbage GET / HTTP/1.1\r\n\r\n", 200},
      {"body shorter than announced", post + "Content-Length: 100\r\n\r\n{\"group_id\"", 0},
      {"head cut short", "GET /api/scans HTTP/1.1\r\nHo", 0},
      {"bare line feeds", "GET /api/scans HTTP/1.1\n" + host.substr(0, host.size() - 2) + "\n\n", 0},
      {"nothing at all", "", 0},
  };
}

TEST_F(HostileClientsTest, MalformedRequestsAreRefusedOrWaitedOutAndTheServerGoesOn) {
  const auto files_before = files_under(path("data"));
  // Every case at once, each on its own connection, as a hostile client would send them.
  const auto corpus = malformed_corpus(port(), "/api/scan/" + scan_id_ + "/approve-group");
  std::vector<std::unique_ptr<RawConnection>> connections;
  for (const MalformedCase& c : corpus) {
    connections.push_back(std::make_unique<RawConnection>(port()));
    connections.back()->send(c.bytes);
  }
  const auto waited_from = Clock::now();
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    const MalformedCase& c = corpus[i];
    SCOPED_TRACE(c.name);
    if (c.status == 0) continue;
    const HttpAnswer answer = parse_answer(connections[i]->read_until_closed(10s));
    EXPECT_EQ(answer.status, c.status) << answer.raw.substr(0, 300);
  }
  // The rest are still waited for, unanswered; the server meanwhile serves others.
  EXPECT_EQ(http_get(port(), "/api/dashboard").status, 200);
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    const MalformedCase& c = corpus[i];
    if (c.status != 0) continue;
    SCOPED_TRACE(c.name);
    std::string received;
    if (long_run()) {
      // The idle time-out (30 s), within the request time-out (60 s).
      EXPECT_TRUE(connections[i]->closed_by_server_within(
          std::chrono::ceil<std::chrono::milliseconds>(waited_from + 40s - Clock::now()), &received));
      std::cout << "[ closed   ] " << c.name << " after "
                << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - waited_from).count()
                << " s\n";
    } else {
      EXPECT_FALSE(connections[i]->closed_by_server_within(200ms, &received));
    }
    EXPECT_EQ(received, "");
  }
  std::cout << "[ corpus   ] " << corpus.size() << " malformed requests\n";
  EXPECT_EQ(http_get(port(), "/api/dashboard").status, 200);
  EXPECT_EQ(files_under(path("data")), files_before);
  const Json state = action("approve-group", Json{{"group_id", group_ids_[0]}}).json()["state"];
  EXPECT_EQ(state["groups"].size(), 2u);  // no corpus body got a decision in
}

TEST_F(HostileClientsTest, SlowClientsHoldingManyConnectionsDoNotStopTheDashboard) {
  // 200 connections: some trickle a head one byte a second, some stop after part of one,
  // some never send anything.
  std::vector<std::unique_ptr<RawConnection>> slow;
  const std::string head = "GET /api/dashboard HTTP/1.1\r\nHost: 127.0.0.1:" +
                           std::to_string(port()) + "\r\nX-Slow: " + std::string(100, 's');
  for (int i = 0; i < 200; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port()));
    if (i % 4 == 1) slow.back()->send(head.substr(0, 30));
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (std::size_t at = 0; !done && at < head.size(); ++at) {
      for (std::size_t i = 0; i < slow.size(); i += 2) slow[i]->send(head.substr(at, 1));
      for (int wait = 0; wait < 20 && !done; ++wait) std::this_thread::sleep_for(50ms);
    }
  });
  // The user's page keeps polling meanwhile; every answer comes, and well within the bound
  // (the figures are measured by bench/slow_clients.py).
  int answered = 0;
  const auto until = Clock::now() + 3s;
  while (Clock::now() < until) {
    const auto started = Clock::now();
    const HttpAnswer answer = http_get(port(), "/api/dashboard");
    EXPECT_EQ(answer.status, 200);
    EXPECT_LT(Clock::now() - started, 5s);
    ++answered;
  }
  done = true;
  trickle.join();
  EXPECT_GT(answered, 3);
  // None of the slow ones was answered or dropped early: they are simply waited for.
  for (const auto& connection : slow) EXPECT_FALSE(connection->closed_by_server_within(1ms));
}
}  // namespace quillmere
