// The storage answer and the overview of a finished scan are worked out in the background as soon
// as the scan is stored, so that the dashboard's first request finds them: a server in this
// process, so that the test can wait for that work and ask whether the answers are kept.
#include <filesystem>
#include <thread>
#include <gtest/gtest.h>
#include "support/http_client.h"
#include "support/temp_tree.h"
#include "web/api_storage.h"
#include "web/app.h"
#include "web/http_server.h"
#include "web/router.h"

namespace quillmere {
namespace {
class KeptFiguresConcurrencyTest : public TempTreeTest {
 protected:
  void TearDown() override {
    if (server_) {
      server_->stop();
      thread_.join();
    }
    TempTreeTest::TearDown();
  }
  void serve() {
    server_ = std::make_unique<HttpServer>(0, [this](Request& request) {
      return route_request(request, app_);
    });
    thread_ = std::thread([this] { server_->serve(); });
  }
  // Runs a background scan of "data" to its end; the id of the stored scan.
  std::string scan_data() {
    ScanRequest request;
    request.folders = {path("data")};
    request.output_root = path("reviews");
    const ScanJob job = app_.jobs.start_scan(std::move(request));
    app_.jobs.stop();  // waits for the job
    return app_.jobs.status(job.job_id)->scan_id.value_or("");
  }
  Json overview(const std::string& scan_id) {
    const HttpAnswer answer = http_get(server_->port(), "/api/scan/" + scan_id + "/overview");
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  }

  App app_;
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
};

TEST_F(KeptFiguresConcurrencyTest, AStoredScanHasItsFiguresReadyBeforeAnyoneAsks) {
  write("data/a/photo.jpg", std::string(3000, 'p'));
  write("data/b/photo.jpg", std::string(3000, 'p'));
  write("data/a/notes.txt", std::string(500, 'n'));
  write("data/b/notes.txt", std::string(500, 'n'));
  const std::string scan_id = scan_data();
  ASSERT_FALSE(scan_id.empty());

  app_.accounts.wait_until_idle();
  EXPECT_TRUE(scan_account_kept(app_.scans, scan_id));
  serve();
  const Json first = overview(scan_id);
  EXPECT_EQ(first.at("reclaimable_bytes"), 3500);
  EXPECT_EQ(first.at("groups"), 2);
  // Files another program removed: the overview is given at once as it was, and the next one
  // after the members were read again in the background; the storage answer reads them first.
  std::filesystem::remove(path("data/a/photo.jpg"));
  std::filesystem::remove(path("data/b/photo.jpg"));
  EXPECT_EQ(overview(scan_id).at("reclaimable_bytes"), 3500);
  const HttpAnswer storage = http_get(server_->port(), "/api/scan/" + scan_id + "/storage");
  EXPECT_EQ(storage.json().at("reclaimable_bytes"), 500);
  app_.accounts.wait_until_idle();
  EXPECT_EQ(overview(scan_id).at("reclaimable_bytes"), 500);
  // After a review action, which may have moved files, the members are read before answering.
  ASSERT_EQ(http_post(server_->port(), "/api/scan/" + scan_id + "/approve-confirmed").status, 200);
  std::filesystem::remove(path("data/a/notes.txt"));
  std::filesystem::remove(path("data/b/notes.txt"));
  EXPECT_EQ(overview(scan_id).at("reclaimable_bytes"), 0);
}

// Work not yet begun is dropped at shutdown, and a later scan is no longer taken up.
TEST_F(KeptFiguresConcurrencyTest, StoppingDropsWhatIsQueued) {
  app_.accounts.stop();
  write("data/a/photo.jpg", "same");
  write("data/b/photo.jpg", "same");
  const std::string scan_id = scan_data();
  ASSERT_FALSE(scan_id.empty());
  app_.accounts.wait_until_idle();
  EXPECT_FALSE(scan_account_kept(app_.scans, scan_id));
  // The first request still works the figures out.
  serve();
  EXPECT_EQ(overview(scan_id).at("reclaimable_bytes"), 4);
  EXPECT_TRUE(scan_account_kept(app_.scans, scan_id));
}
}  // namespace
}  // namespace quillmere
