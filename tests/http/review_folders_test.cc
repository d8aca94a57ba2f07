// Every review folder stays reachable across restarts, one process at a time acts on it, and a
// second start for the same user hands over to the instance already serving.
#include <filesystem>
#include <set>
#include <thread>
#include <gtest/gtest.h>

#include "support/file_contents.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_tree.h"

namespace quillmere {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
// The paths of the regular files under `folder`.
std::set<std::string> paths_under(const std::string& folder) {
  std::set<std::string> paths;
  for (const auto& [path, content] : files_under(folder)) paths.insert(path);
  return paths;
}

// The vault paths that the restore map records as "moved".
std::set<std::string> moved_in_map(const std::string& review_folder) {
  std::set<std::string> paths;
  const Json map = Json::parse(read_file(review_folder + "/05_Restore_Map/restore_map.json"));
  for (const Json& entry : map.at("entries")) {
    if (entry.at("status") == "moved") paths.insert(entry.at("vault_path").get<std::string>());
  }
  return paths;
}
}  // namespace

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

class TwoServersConcurrencyTest : public TempTreeTest {};

// Two servers of one home, each with a data folder of its own (another user's settings, or an
// older build), move the same scan at once: the one that waits finds everything moved.
TEST_F(TwoServersConcurrencyTest, MovingOneScanAtOnceKeepEveryVaultFileRecorded) {
  constexpr int PAIRS = 150;
  for (int i = 0; i < PAIRS; ++i) {
    const std::string name = "file" + std::to_string(i) + ".txt";
    write("data/a/" + name, "content " + std::to_string(i));
    write("data/b/" + name, "content " + std::to_string(i));
  }
  ServerProcess first({{"HOME", root()}});
  const HttpAnswer scan = http_post(first.port(), "/api/scan", Json({{"folders", {path("data")}}}).dump());
  ASSERT_EQ(scan.status, 200) << scan.body;
  const std::string scan_id = scan.json().at("scan").at("scan_id");
  const std::string review_folder = scan.json().at("scan").at("review_folder");
  const std::string actions = "/api/scan/" + scan_id;
  ASSERT_EQ(http_post(first.port(), actions + "/approve-confirmed").status, 200);
  ServerProcess second({{"HOME", root()}});  // finds the scan in the home folder

  HttpAnswer answers[2];
  std::thread other([&] { answers[1] = http_post(second.port(), actions + "/move-approved"); });
  answers[0] = http_post(first.port(), actions + "/move-approved");
  other.join();
  ASSERT_EQ(answers[0].status, 200) << answers[0].body;
  ASSERT_EQ(answers[1].status, 200) << answers[1].body;
  EXPECT_EQ(answers[0].json().at("move").at("moved_count").get<int>() + answers[1].json().at("move").at("moved_count").get<int>(),
            PAIRS);
  EXPECT_EQ(paths_under(review_folder + "/03_Quillmere_Vault"), moved_in_map(review_folder));

  const HttpAnswer restored = http_post(second.port(), actions + "/restore");
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_TRUE(files_under(review_folder + "/03_Quillmere_Vault").empty());
  EXPECT_EQ(files_under(path("data")).size(), 2u * PAIRS);
}

class SecondInstanceTest : public TempTreeTest {};

TEST_F(SecondInstanceTest, HandsOverToTheRunningInstanceWhichGoesOnServing) {
  const EnvironmentChanges same_user = {{"XDG_DATA_HOME", path("data home")}};
  std::optional<ServerProcess> first(std::in_place, same_user);
  const ProcessEnd second = ServerProcess::run_to_end(same_user);  // port 0, no browser
  EXPECT_EQ(second.exit_status, 0);
  EXPECT_EQ(second.output, "Quillmere is already running at " + first->base_url() + "\n");
  EXPECT_EQ(http_get(first->port(), "/api/scans").status, 200);

  // Stopped, the first leaves its lock file unheld: the next start takes it over and serves.
  const std::string old_url = first->base_url();
  EXPECT_EQ(first->stop().exit_status, 0);
  first.reset();
  const std::string lock_file = path("data home/quillmere/instance.lock");
  ASSERT_EQ(read(lock_file), old_url + "\n");
  ServerProcess third(same_user);
  EXPECT_EQ(read(lock_file), third.base_url() + "\n");
  EXPECT_EQ(http_get(third.port(), "/api/scans").status, 200);
}
}  // namespace quillmere
