// The real program with its home folder on an exFAT volume, as on an external drive: no hard
// links, letter case folded. The review folder, its vault and the user's files all lie there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "support/file_contents.h"
#include "support/http_client.h"
#include "support/loop_volume.h"
#include "support/server_process.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
namespace fs = std::filesystem;

// Sets both times at once: exfat-fuse leaves the modification time alone when the access time
// is to be kept (UTIME_OMIT), as std::filesystem::last_write_time asks.
void set_times(const std::string& path, std::time_t when) {
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class ExfatHomeTest : public TempTreeTest {
 protected:
  void SetUp() override {
    TempTreeTest::SetUp();
    volume_ = LoopVolume::mount(VolumeKind::exfat, why_);
    if (!volume_) GTEST_SKIP() << why_;
    home_ = volume_->root() + "/home";
    fs::create_directories(home_);
  }
  void TearDown() override {
    server_.reset();  // before the volume goes
    volume_.reset();
    TempTreeTest::TearDown();
  }

  void write(const std::string& relative, const std::string& content) {
    fs::create_directories(fs::path(home_ + "/" + relative).parent_path());
    write_file(home_ + "/" + relative, content);
  }
  void start_server() { server_.emplace(EnvironmentChanges{{"HOME", home_}}); }
  Json scan(const Json& request) {
    const HttpAnswer answer = http_post(server_->port(), "/api/scan", request.dump());
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.status == 200 ? answer.json()["scan"] : Json::object();
  }
  // A background scan, its summary once it has finished.
  Json scan_in_background(const Json& request) {
    const HttpAnswer started = http_post(server_->port(), "/api/scan/start", request.dump());
    EXPECT_EQ(started.status, 202) << started.body;
    const std::string job_id = started.json()["job"]["job_id"];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      const Json job = http_get(server_->port(), "/api/scan/status/" + job_id).json()["job"];
      if (job["status"] == "failed") ADD_FAILURE() << job.dump(2);
      if (job["status"] == "completed" || job["status"] == "failed") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return http_get(server_->port(), "/api/scan/result/" + job_id).json()["scan"];
  }
  HttpAnswer post(const std::string& scan_id, const std::string& action) {
    return http_post(server_->port(), "/api/scan/" + scan_id + "/" + action, "{}");
  }

  std::string why_;
  std::unique_ptr<LoopVolume> volume_;
  std::string home_;
  std::optional<ServerProcess> server_;
};

TEST_F(ExfatHomeTest, WholeScanApproveMoveAndRestoreWithTheReviewFolderOnExfat) {
  write("data/Downloads/report.pdf", "quarterly report");
  write("data/Desktop/report.pdf", "quarterly report");
  write("data/Downloads/photo.jpg", "holiday photo");
  write("data/Desktop/photo copy.jpg", "holiday photo");
  write("data/Desktop/unique.txt", "only one of these");
  const std::map<std::string, std::string> before = files_under(home_ + "/data");
  start_server();
  const Json summary = scan({{"folders", {home_ + "/data"}}});
  ASSERT_EQ(summary.value("confirmed_duplicate_groups", 0), 2) << summary.dump(2);
  const std::string scan_id = summary["scan_id"];
  const std::string review_folder = summary["review_folder"];
  EXPECT_TRUE(review_folder.starts_with(home_ + "/")) << review_folder;

  const HttpAnswer approved = post(scan_id, "approve-confirmed");
  ASSERT_EQ(approved.status, 200) << approved.body;
  EXPECT_TRUE(fs::exists(review_folder + "/approval_state.json"));

  const HttpAnswer moved = post(scan_id, "move-approved");
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(moved.json()["move"]["moved_count"], 2) << moved.body;
  EXPECT_EQ(files_under(review_folder + "/03_Quillmere_Vault").size(), 2u);
  EXPECT_EQ(files_under(home_ + "/data").size(), 3u);

  const HttpAnswer restored = post(scan_id, "restore");
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(restored.json()["restore"]["restored_count"], 2) << restored.body;
  EXPECT_EQ(files_under(home_ + "/data"), before);
  EXPECT_TRUE(files_under(review_folder + "/03_Quillmere_Vault").empty());
}

// "~/library" is the protected ~/Library on this volume, an exclusion typed "DATA/private" is
// the folder "data/Private" (nothing in either is recorded), and "DATA/Copy" lies in the folder
// "data" already scanned (its file is recorded once). The review folder goes to the system's
// own volume here.
TEST_F(ExfatHomeTest, FoldersTypedInAnotherLetterCaseAreTheFoldersOnDisk) {
  write("Library/Preferences/settings.plist", "same bytes");
  write("data/settings.plist", "same bytes");
  write("data/Copy/settings.plist", "same bytes");
  write("data/Private/settings.plist", "same bytes");
  start_server();
  const Json summary =
      scan_in_background({{"folders", {"~/library", home_ + "/data", home_ + "/DATA/Copy"}},
                          {"excludes", {home_ + "/DATA/private"}},
                          {"output_root", root()}});
  EXPECT_EQ(summary.value("total_files", -1), 2) << summary.dump(2);
  EXPECT_EQ(summary.value("duplicate_group_count", -1), 1);
  EXPECT_EQ(summary["ignored_samples"],
            Json::array({{{"path", home_ + "/library"},
                          {"reason", "protected system or user library folder"}},
                         {{"path", home_ + "/data/Private"}, {"reason", "user excluded"}}}))
      << summary.dump(2);

  // A file of the scan's group, asked for in another letter case, is that file.
  const std::string preview = "/api/file-preview?scan_id=" + summary["scan_id"].get<std::string>() +
                              "&path=" + query_encoded(home_ + "/DATA/SETTINGS.plist");
  const HttpAnswer answer = http_get(server_->port(), preview);
  EXPECT_EQ(answer.status, 200) << answer.body;
  const HttpAnswer elsewhere = http_get(
      server_->port(), "/api/file-preview?scan_id=" + summary["scan_id"].get<std::string>() +
                           "&path=" + query_encoded(home_ + "/DATA/PRIVATE/SETTINGS.plist"));
  EXPECT_EQ(elsewhere.status, 400) << elsewhere.body;
}

// exFAT keeps no status-change time of its own (the volume reports the modification time in
// its place), so a file rewritten with its time put back, as photo tag editors do, keeps its
// whole status: a digest kept from an earlier scan must not stand for it.
TEST_F(ExfatHomeTest, ARescanReadsAFileEditedInPlaceWithItsTimePutBack) {
  write("data/photo.jpg", "holiday photo, first tags");
  write("data/backup/photo.jpg", "holiday photo, first tags");
  // Long settled, so that a cache would keep the digests of both.
  const std::time_t taken = std::time(nullptr) - 48 * 3600;
  for (const char* file : {"data/photo.jpg", "data/backup/photo.jpg"}) {
    set_times(home_ + "/" + file, taken);
  }
  server_.emplace(EnvironmentChanges{{"HOME", home_}, {"XDG_CACHE_HOME", make_dir("cache")}});
  const Json first = scan({{"folders", {home_ + "/data"}}});
  ASSERT_EQ(first.value("confirmed_duplicate_groups", -1), 1) << first.dump(2);

  write("data/photo.jpg", "holiday photo, other tags");  // the same size, the same file
  set_times(home_ + "/data/photo.jpg", taken);

  const Json rescan = scan({{"folders", {home_ + "/data"}}});
  EXPECT_EQ(rescan.value("duplicate_group_count", -1), 0) << rescan.dump(2);
  const std::string log = read_file(rescan["report_paths"]["scan_log"].get<std::string>());
  EXPECT_NE(log.find(" event=digest_cache reused=0\n"), std::string::npos) << log;
}
}  // namespace
}  // namespace quillmere
