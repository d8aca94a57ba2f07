// The real program: start-up, console, hand-over, stop, and what its server answers by itself.
#include <sys/stat.h>
#include <thread>
#include <gtest/gtest.h>
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
using namespace std::chrono_literals;

// Runs the program as a separate process and judges it from outside, by exit status, console text,
// HTTP answers and the URLs it asks to have opened. A ServerProcess object stands for an instance
// that keeps running, while run_to_end serves starts that should finish by themselves. Hand-over
// tests need both, with the running instance started first so that its port or data folder can be
// passed to the second. Route tests share one server for the whole suite. The start-up text is
// compared exactly, so a change of wording must be made here too.
std::string start_lines(int port) {
  return "Quillmere is running at http://127.0.0.1:" + std::to_string(port) +
         "\nBound to 127.0.0.1 only. Press Ctrl+C to stop.\n";
}
}  // namespace

TEST(LauncherTest, PrintsItsAddressAndStopsCleanlyOnCtrlC) {
  ServerProcess server;
  EXPECT_EQ(server.output(), start_lines(server.port()));
  EXPECT_EQ(http_get(server.port(), "/api/nothing").status, 404);
  const ProcessEnd end = server.stop();
  EXPECT_EQ(end.exit_status, 0);
  EXPECT_EQ(end.output, start_lines(server.port()) + "\nQuillmere stopped.\n");
  EXPECT_EQ(end.error_output, "");
}

// The values fail in different ways: no digits, above 65535, negative, a fraction, empty, trailing
// text, too large for a 32-bit integer, and a doubled sign. An empty value must be refused as
// well, not taken as unset. Nothing may reach standard output, so the check has to come before the
// address is announced.
TEST(LauncherTest, RefusesAPortThatIsNoUsablePortNumber) {
  for (const char* port : {"abc", "70000", "-1", "80.5", "", "8765x", "99999999999", "+-1"}) {
    SCOPED_TRACE(port);
    const ProcessEnd end = ServerProcess::run_to_end({{"QUILLMERE_PORT", port}});
    EXPECT_NE(end.exit_status, 0);
    EXPECT_EQ(end.output, "");
    EXPECT_NE(end.error_output.find("QUILLMERE_PORT"), std::string::npos) << end.error_output;
  }
}

TEST(LauncherTest, FailsOnATakenPortWhenTheBrowserIsOff) {
  ServerProcess first;
  const ProcessEnd second = ServerProcess::run_to_end(
      {{"QUILLMERE_PORT", std::to_string(first.port())}, {"QUILLMERE_NO_BROWSER", "1"}});
  EXPECT_NE(second.exit_status, 0);
  EXPECT_EQ(second.output, "");
  EXPECT_NE(second.error_output.find("127.0.0.1:" + std::to_string(first.port())),
            std::string::npos)
      << second.error_output;
  EXPECT_EQ(http_get(first.port(), "/api/nothing").status, 404);  // the first goes on serving
}

// A stand-in for the system's opener, first on PATH, that records the URLs it is given.
class BrowserTest : public TempTreeTest {
 protected:
  void SetUp() override {
    TempTreeTest::SetUp();
    // The script appends one line per argument, so a second opening or an extra argument would
    // show up in the exact comparisons. The single quotes leave \n for printf to turn into a
    // newline, and the variable is expanded only when the script runs.
    const std::string opener =
        write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$QUILLMERE_TEST_OPENED\"\n");
    ::chmod(opener.c_str(), 0755);
  }
  // Passing nullopt stands for the variable being unset, which differs from an empty string. The
  // old PATH stays behind the test folder so that other commands are still found.
  EnvironmentChanges with_browser(const std::optional<std::string>& no_browser) const {
    return {{"PATH", path("bin") + ":" + std::getenv("PATH")},
            {"QUILLMERE_TEST_OPENED", path("opened.txt")},
            {"QUILLMERE_NO_BROWSER", no_browser}};
  }
  // The URLs opened so far, once a first whole line has been written (the opener runs on its
  // own, so it may still be writing).
  std::string opened_urls() {
    // Waits at most about ten seconds (1000 rounds of 10 ms).
    for (int i = 0; i < 1000; ++i) {
      if (exists("opened.txt")) {
        const std::string text = read("opened.txt");
        // The script ends its output with a newline, so text without one may be a URL cut short.
        if (text.ends_with('\n')) return text;
      }
      std::this_thread::sleep_for(10ms);
    }
    // After the wait, whatever is there is returned, so the caller's comparison fails and shows it
    // instead of hanging.
    return exists("opened.txt") ? read("opened.txt") : "";
  }
};

TEST_F(BrowserTest, HandsOverToTheRunningInstanceByOpeningItsScanPage) {
  ServerProcess first;
  EnvironmentChanges changes = with_browser(std::nullopt);
  changes.emplace_back("QUILLMERE_PORT", std::to_string(first.port()));
  const ProcessEnd second = ServerProcess::run_to_end(changes);
  EXPECT_EQ(second.exit_status, 0);
  EXPECT_EQ(second.output, "");
  EXPECT_EQ(opened_urls(), first.base_url() + "/scan\n");
}

// The shared data folder is the only link between the two processes. Unlike the hand-over through
// a taken port, this one also prints where the running instance is.
TEST_F(BrowserTest, ASecondStartForTheSameUserOpensTheRunningInstanceWhateverItsPort) {
  ServerProcess first({{"XDG_DATA_HOME", path("data home")}});
  EnvironmentChanges changes = with_browser(std::nullopt);
  changes.emplace_back("XDG_DATA_HOME", path("data home"));  // port 0: the probe finds nothing
  const ProcessEnd second = ServerProcess::run_to_end(changes);
  EXPECT_EQ(second.exit_status, 0);
  EXPECT_EQ(second.output, "Quillmere is already running at " + first.base_url() + "\n");
  EXPECT_EQ(opened_urls(), first.base_url() + "/scan\n");
}

TEST_F(BrowserTest, OpensTheRootPageUnlessTheBrowserIsTurnedOffWithExactlyOne) {
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("0"),
        std::optional<std::string>("true"), std::optional<std::string>("yes"),
        std::optional<std::string>("")}) {
    SCOPED_TRACE(value.value_or("(unset)"));
    ServerProcess server(with_browser(value));
    EXPECT_EQ(opened_urls(), server.base_url() + "\n");
    EXPECT_EQ(server.stop().exit_status, 0);
    // The opener appends and opened_urls returns at the first whole line, so a file left behind
    // would give the next round the previous server's URL.
    std::remove(path("opened.txt").c_str());
  }
}

TEST_F(BrowserTest, WithTheBrowserOffThereIsNoHandOver) {
  ServerProcess first;
  EnvironmentChanges changes = with_browser("1");
  changes.emplace_back("QUILLMERE_PORT", std::to_string(first.port()));
  const ProcessEnd second = ServerProcess::run_to_end(changes);
  EXPECT_NE(second.exit_status, 0);  // it tried to bind the taken port
  // Checked directly, because opened_urls would spend its full wait on a file that should never
  // appear.
  EXPECT_FALSE(exists("opened.txt"));
}

// The server starts before the first test of the suite and is deleted after the last, so port() is
// valid only in between. Tests must not stop it or rely on what another test did to it.
class ServedRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new ServerProcess(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static int port() { return server_->port(); }
  static ServerProcess* server_;
};
ServerProcess* ServedRoutesTest::server_ = nullptr;

// Near-identical paths are told apart: "/static" is no route, while "/static/" reaches the static
// handler and gets its own 404 text. Likewise GET "/api/scan" is unknown, but POST "/api/scan/"
// counts as a scan action without a valid name.
TEST_F(ServedRoutesTest, AnswersWhatNoRouteOrCheckLetsThrough) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"GET", "/dashboard/", 404, R"({"error": "Not found."})"},
      {"GET", "/scan/", 404, R"({"error": "Not found."})"},
      {"GET", "/results/", 404, R"({"error": "Not found."})"},
      {"GET", "/api/file-preview/", 404, R"({"error": "Not found."})"},
      {"GET", "/api/scan", 404, R"({"error": "Not found."})"},
      {"GET", "/static", 404, R"({"error": "Not found."})"},
      {"GET", "/api/nothing", 404, R"({"error": "Not found."})"},
      {"POST", "/api/nothing", 404, R"({"error": "Not found."})"},
      {"POST", "/api/scan/start/", 400, R"({"error": "Invalid scan action."})"},
      {"POST", "/api/scan/", 400, R"({"error": "Invalid scan action."})"},
      {"GET", "/static/../x", 400, R"({"error": "Invalid static path."})"},
      {"GET", "/static/", 404, R"({"error": "Static file not found."})"},
      {"GET", "/static/no-such-file.css", 404, R"({"error": "Static file not found."})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    // Any method other than GET is sent as POST, so a row with a third method would not test what
    // it says.
    const HttpAnswer answer =
        std::string(c.method) == "GET" ? http_get(port(), c.path) : http_post(port(), c.path);
    EXPECT_EQ(answer.status, c.status);
    // Comparing parsed JSON leaves spacing in the body free to change.
    EXPECT_EQ(answer.json(), Json::parse(c.body));
    EXPECT_EQ(answer.header("Content-Type"), "application/json; charset=utf-8");
  }
}

TEST_F(ServedRoutesTest, AnswersOtherMethods501AndForeignPeers403) {
  for (const char* method : {"PUT", "HEAD", "DELETE"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(send_and_receive(port(), request_text(method, "/", port())).status, 501);
  }
  // Written by hand so that Host can differ from the address connected to. The port is the right
  // one, which leaves the host name as the reason for the 403.
  const std::string foreign_host =
      "GET /api/scans HTTP/1.1\r\nHost: rebound.example:" + std::to_string(port()) + "\r\n\r\n";
  EXPECT_EQ(send_and_receive(port(), foreign_host).status, 403);
  EXPECT_EQ(http_post(port(), "/api/scan/start", "{}", {{"Origin", "https://evil.example"}}).status,
            403);
}
}  // namespace quillmere
