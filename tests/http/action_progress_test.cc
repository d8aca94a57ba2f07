// The progress answer of a move, read over a real loopback connection while the move runs: a
// server in this process, so that the move can be held after each file and asked how far it got.
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include "review/action_progress.h"
#include "review/vault_move.h"
#include "support/http_client.h"
#include "support/scan_fixture.h"
#include "support/temp_tree.h"
#include "web/app.h"
#include "web/http_server.h"
#include "web/router.h"

namespace quillmere {
namespace {
constexpr std::int64_t RECORDED_TIME = 1714551630;  // the scan fixture's 2024-05-01T10:20:30+02:00

class ActionProgressConcurrencyTest : public TempTreeTest {
 protected:
  void TearDown() override {
    set_after_each_move_for_testing({});
    set_after_each_counted_file_for_testing({});
    if (server_) {
      server_->stop();
      thread_.join();
    }
    TempTreeTest::TearDown();
  }
  void serve() {
    app_.scans.load_existing(root());
    server_ = std::make_unique<HttpServer>(0, [this](Request& request) {
      return route_request(request, app_);
    });
    thread_ = std::thread([this] { server_->serve(); });
  }
  HttpAnswer progress(const std::string& scan_id) {
    return http_get(server_->port(), "/api/scan/" + scan_id + "/action-progress");
  }

  App app_;
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
};

TEST_F(ActionProgressConcurrencyTest, AMoveCountsItsFilesAgainstATotalKnownBeforeTheFirst) {
  std::vector<std::vector<std::string>> groups;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
    std::vector<std::string> group;
    for (const char* folder : {"data/keep/", "data/copy/", "data/again/"}) {
      group.push_back(write(std::string(folder) + name, std::string("content of ") + name));
      set_modified_time(group.back(), RECORDED_TIME);
    }
    groups.push_back(group);
  }
  const ScanFixture scan = write_scan(root(), groups);
  serve();
  const int port = server_->port();
  ASSERT_EQ(http_post(port, "/api/scan/" + scan.scan_id + "/approve-confirmed").status, 200);
  // Skipped files count as handled: one of the six changed since the scan.
  write(groups[1][2], "changed since the scan");

  const HttpAnswer idle = progress(scan.scan_id);
  EXPECT_EQ(idle.status, 404);
  EXPECT_EQ(idle.json(), Json({{"error", "No action is running."}}));
  const HttpAnswer unknown = progress("2000-01-01_00-00-00");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.json(), Json({{"error", "Scan not found."}}));

  std::vector<Json> seen;
  set_after_each_move_for_testing([&] { seen.push_back(progress(scan.scan_id).json()); });
  const HttpAnswer moved = http_post(port, "/api/scan/" + scan.scan_id + "/move-approved");
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(moved.json().at("move").at("moved_count"), 5);
  const auto figures = [](int done) { return Json{{"action", "move"}, {"done", done}, {"total", 6}}; };
  // Seen as each file lands in the vault, before it is counted; the skipped one is counted too.
  EXPECT_EQ(seen, (std::vector<Json>{figures(0), figures(1), figures(2), figures(4), figures(5)}));
  EXPECT_EQ(progress(scan.scan_id).status, 404);
  set_after_each_move_for_testing({});

  // Restore and purge count the files the map lists as moved, each as it is handled.
  const auto counted = [&](const char* action, const std::string& body = "{}") {
    seen.clear();
    set_after_each_counted_file_for_testing([&] { seen.push_back(progress(scan.scan_id).json()); });
    const HttpAnswer answer = http_post(port, "/api/scan/" + scan.scan_id + "/" + action, body);
    set_after_each_counted_file_for_testing({});
    EXPECT_EQ(answer.status, 200) << answer.body;
    return seen;
  };
  const auto run_figures = [](const char* action, int total) {
    std::vector<Json> all;
    for (int done = 1; done <= total; ++done) {
      all.push_back({{"action", action}, {"done", done}, {"total", total}});
    }
    return all;
  };
  EXPECT_EQ(counted("restore"), run_figures("restore", 5));
  ASSERT_EQ(http_post(port, "/api/scan/" + scan.scan_id + "/approve-confirmed").status, 200);
  EXPECT_EQ(counted("move-approved"), run_figures("move", 6));
  EXPECT_EQ(counted("purge-vault", R"({"confirmation_phrase": "VCLOLDZLA NLNPI"})"),
            run_figures("purge", 5));
}
}  // namespace
}  // namespace quillmere
