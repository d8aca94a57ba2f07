// Every review folder stays reachable across restarts.
#include <filesystem>
#include <thread>
#include <gtest/gtest.h>

#include "support/file_contents.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_tree.h"

namespace quillmere {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ReviewFolderRegistryTest : public TempTreeTest {
 protected:
  // The user's home and the program's data folder, both kept across restarts.
  void start_server() {
    if (server_) server_->stop();
    server_.emplace(EnvironmentChanges{{"HOME", path("home")}, {"XDG_DATA_HOME", path("data home")}});
  }
  int port() const { return server_->port(); }

  // A background scan of home/data into `output_root`; its summary.
  Json scan_into(const std::string& output_root) {
    const HttpAnswer started = http_post(
        port(), "/api/scan/start",
        Json({{"folders", {path("home/data")}}, {"output_root", output_root}}).dump());
    EXPECT_EQ(started.status, 202) << started.body;
    const std::string job_id = started.json().at("job").at("job_id");
    for (const auto deadline = std::chrono::steady_clock::now() + 120s;;) {
      const HttpAnswer result = http_get(port(), "/api/scan/result/" + job_id);
      if (result.status == 200 && result.json().at("job").at("status") == "completed") {
        return result.json().at("scan");
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the scan did not finish: " << result.body;
        return Json::object();
      }
      std::this_thread::sleep_for(20ms);
    }
  }

  std::optional<ServerProcess> server_;
};

TEST_F(ReviewFolderRegistryTest, AVaultOutsideHomeIsRestoredAfterARestart) {
  write("home/data/a/photo.jpg", "holiday photo");
  write("home/data/b/photo.jpg", "holiday photo");
  write("home/data/a/report.pdf", "quarterly report");
  write("home/data/b/report.pdf", "quarterly report");
  start_server();
  const Json summary = scan_into(path("external drive"));
  const std::string scan_id = summary.at("scan_id");
  const std::string review_folder = summary.at("review_folder");
  const std::string restore_map = review_folder + "/05_Restore_Map/restore_map.json";
  const std::string map_before_move = read(restore_map);
  const std::string scan = "/api/scan/" + scan_id;
  ASSERT_EQ(http_post(port(), scan + "/approve-confirmed").status, 200);
  const HttpAnswer moved = http_post(port(), scan + "/move-approved");
  ASSERT_EQ(moved.status, 200) << moved.body;
  ASSERT_EQ(moved.json().at("move").at("moved_count"), 2);
  // As a crash between the moves and the map's write would leave it: only the action log knows.
  write(restore_map, map_before_move);

  start_server();
  EXPECT_NE(server_->output().find("Recorded in " + review_folder + " what an interrupted run had done: 2 moved"),
            std::string::npos)
      << server_->output();
  EXPECT_EQ(http_get(port(), scan).status, 200);
  EXPECT_EQ(http_get(port(), scan + "/groups").status, 200);
  EXPECT_EQ(http_get(port(), scan + "/approvals").status, 200);
  EXPECT_EQ(http_get(port(), "/api/scans").json().at("scans").size(), 0u);  // the list keeps to home
  const HttpAnswer restored = http_post(port(), scan + "/restore");
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(restored.json().at("restore").at("restored_count"), 2);
  EXPECT_EQ(files_under(path("home/data")).size(), 4u);
  EXPECT_TRUE(files_under(review_folder + "/03_Quillmere_Vault").empty());

  // A registered folder that is gone is passed over: the scan is simply unknown.
  fs::remove_all(path("external drive"));
  start_server();
  EXPECT_EQ(http_get(port(), scan).status, 404);
}
}  // namespace quillmere
