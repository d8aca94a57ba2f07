// The progress answer of a move, restore and purge, read over a real loopback connection while
// the action runs: a server in this process, so that the action can be held after each file and
// asked how far it got.
#include <atomic>
#include <mutex>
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

enum class Watch { nothing, moved_files, counted_files };

class ActionProgressConcurrencyTest : public TempTreeTest {
 protected:
  void TearDown() override {
    if (server_) {
      server_->stop();
      thread_.join();
    }
    set_after_each_move_for_testing({});
    set_after_each_counted_file_for_testing({});
    TempTreeTest::TearDown();
  }
  // The seams are set before the server's thread starts; `watch_` chooses which one asks.
  void serve(const std::string& scan_id) {
    scan_id_ = scan_id;
    set_after_each_move_for_testing([this] { ask_if(Watch::moved_files); });
    set_after_each_counted_file_for_testing([this] { ask_if(Watch::counted_files); });
    app_.scans.load_existing(root());
    server_ = std::make_unique<HttpServer>(0, [this](Request& request) {
      return route_request(request, app_);
    });
    thread_ = std::thread([this] { server_->serve(); });
  }
  HttpAnswer progress(const std::string& scan_id = {}) {
    return http_get(server_->port(),
                    "/api/scan/" + (scan_id.empty() ? scan_id_ : scan_id) + "/action-progress");
  }
  // The progress answers seen while `action` ran, asked at each point `watch` names.
  std::vector<Json> seen_during(Watch watch, const std::string& action,
                                const std::string& body = "{}") {
    {
      const std::lock_guard lock(mutex_);
      seen_.clear();
    }
    watch_ = watch;
    const HttpAnswer answer = post(action, body);
    watch_ = Watch::nothing;
    EXPECT_EQ(answer.status, 200) << answer.body;
    const std::lock_guard lock(mutex_);
    return seen_;
  }
  HttpAnswer post(const std::string& action, const std::string& body = "{}") {
    return http_post(server_->port(), "/api/scan/" + scan_id_ + "/" + action, body);
  }

 private:
  void ask_if(Watch watch) {
    if (watch_ != watch) return;
    Json answer = progress().json();
    const std::lock_guard lock(mutex_);
    seen_.push_back(std::move(answer));
  }

  App app_;
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
  std::string scan_id_;
  std::atomic<Watch> watch_{Watch::nothing};
  std::mutex mutex_;  // guards seen_
  std::vector<Json> seen_;
};

std::vector<Json> figures(const char* action, std::vector<int> done, int total) {
  std::vector<Json> all;
  for (int count : done) all.push_back({{"action", action}, {"done", count}, {"total", total}});
  return all;
}

TEST_F(ActionProgressConcurrencyTest, ActionsCountTheirFilesAgainstATotalKnownBeforeTheFirst) {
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
  serve(scan.scan_id);
  ASSERT_EQ(post("approve-confirmed").status, 200);
  // Skipped files count as handled: one of the six changed since the scan.
  write(groups[1][2], "changed since the scan");

  const HttpAnswer idle = progress();
  EXPECT_EQ(idle.status, 404);
  EXPECT_EQ(idle.json(), Json({{"error", "No action is running."}}));
  const HttpAnswer unknown = progress("2000-01-01_00-00-00");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.json(), Json({{"error", "Scan not found."}}));

  // Seen as each file lands in the vault, before it is counted; the skipped one counts too.
  EXPECT_EQ(seen_during(Watch::moved_files, "move-approved"),
            figures("move", {0, 1, 2, 4, 5}, 6));
  EXPECT_EQ(progress().status, 404);

  // Restore and purge count the entries the map lists as moved, each as it is handled.
  EXPECT_EQ(seen_during(Watch::counted_files, "restore"), figures("restore", {1, 2, 3, 4, 5}, 5));
  ASSERT_EQ(post("approve-confirmed").status, 200);
  EXPECT_EQ(seen_during(Watch::counted_files, "move-approved"),
            figures("move", {1, 2, 3, 4, 5, 6}, 6));
  EXPECT_EQ(seen_during(Watch::counted_files, "purge-vault",
                        R"({"confirmation_phrase": "VCLOLDZLA NLNPI"})"),
            figures("purge", {1, 2, 3, 4, 5}, 5));
  EXPECT_EQ(progress().status, 404);
}
}  // namespace
}  // namespace quillmere
