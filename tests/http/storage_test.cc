// The space a scan's duplicates would really give back, over the real program: hard links,
// links outside the scan, reflink clones on a real XFS volume and files changed after the scan.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "support/file_contents.h"
#include "support/http_client.h"
#include "support/loop_volume.h"
#include "support/scan_fixture.h"
#include "support/server_process.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
// The modification time the scan fixture records: a file keeps being what the scan saw only
// with it.
constexpr std::time_t RECORDED_TIME = 1714551630;  // 2024-05-01T10:20:30+02:00

void set_recorded_time(const std::string& path) {
  const struct timespec times[2] = {{RECORDED_TIME, 0}, {RECORDED_TIME, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

void hard_link(const std::string& from, const std::string& to) {
  ASSERT_EQ(::link(from.c_str(), to.c_str()), 0) << to;
}

Json shared(const std::string& path, const char* kind, const Json& with, std::int64_t bytes) {
  return {{"path", path}, {"kind", kind}, {"with", with}, {"shared_bytes", bytes}};
}

class StorageRoutesTest : public TempTreeTest {
 protected:
  // Writes the review folder of `groups` (Actual first) into the home folder and starts the
  // program on it. Every file is given the recorded time first.
  void scan_and_serve(const std::vector<std::vector<std::string>>& groups) {
    for (const auto& group : groups) {
      for (const std::string& file : group) set_recorded_time(file);
    }
    scan_ = write_scan(root(), groups);
    server_.emplace(EnvironmentChanges{{"HOME", root()}});
  }
  Json storage() {
    const HttpAnswer answer = http_get(server_->port(), "/api/scan/" + scan_.scan_id + "/storage");
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  }

  ScanFixture scan_;
  std::optional<ServerProcess> server_;
};

TEST_F(StorageRoutesTest, HardLinksFreeSpaceOnlyWhenEveryLinkGoes) {
  const std::string content(10'000, 'a');
  // Group 1: the Actual, two links of it and an independent copy.
  const std::string actual = write("data/a/photo.jpg", content);
  hard_link(actual, path("data/a/link1.jpg"));
  hard_link(actual, path("data/a/link2.jpg"));
  const std::string copy = write("data/a/copy.jpg", content);
  // Group 2: two duplicates that are the only two links of one file.
  const std::string original = write("data/b/original.txt", std::string(3'000, 'b'));
  const std::string twin = write("data/b/twin.txt", std::string(3'000, 'b'));
  hard_link(twin, path("data/b/twin link.txt"));
  // Group 3: a duplicate whose other link lies outside the scanned folders.
  const std::string kept = write("data/c/kept.bin", std::string(500, 'c'));
  const std::string linked = write("data/c/linked.bin", std::string(500, 'c'));
  make_dir("elsewhere");
  hard_link(linked, path("elsewhere/linked.bin"));
  scan_and_serve({{actual, path("data/a/link1.jpg"), path("data/a/link2.jpg"), copy},
                  {original, twin, path("data/b/twin link.txt")},
                  {kept, linked}});

  const Json answer = storage();
  EXPECT_EQ(answer.at("scan_id"), scan_.scan_id);
  EXPECT_EQ(answer.at("duplicate_bytes"), 30'000 + 6'000 + 500);
  EXPECT_EQ(answer.at("reclaimable_bytes"), 10'000 + 3'000);
  const Json& groups = answer.at("groups");
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].at("group_id"), "group_001");
  EXPECT_EQ(groups[0].at("duplicate_bytes"), 30'000);
  EXPECT_EQ(groups[0].at("reclaimable_bytes"), 10'000);
  EXPECT_EQ(groups[0].at("shared"),
            Json::array({shared(path("data/a/link1.jpg"), "hard_link", actual, 10'000),
                         shared(path("data/a/link2.jpg"), "hard_link", actual, 10'000)}));
  EXPECT_EQ(groups[1].at("reclaimable_bytes"), 3'000);
  EXPECT_EQ(groups[1].at("shared"),
            Json::array({shared(path("data/b/twin link.txt"), "hard_link", twin, 3'000)}));
  EXPECT_EQ(groups[2].at("reclaimable_bytes"), 0);
  EXPECT_EQ(groups[2].at("shared"), Json::array({shared(linked, "hard_link", nullptr, 500)}));

  const HttpAnswer unknown = http_get(server_->port(), "/api/scan/nothing/storage");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.json(), Json({{"error", "Scan not found."}}));
}

TEST_F(StorageRoutesTest, FilesGoneOrChangedSinceTheScanFreeNothingAndAreNotListed) {
  const std::string actual = write("data/report.pdf", std::string(4'000, 'r'));
  const std::string changed = write("data/report (1).pdf", std::string(4'000, 'r'));
  const std::string gone = write("data/report (2).pdf", std::string(4'000, 'r'));
  const std::string linked = write("data/report (3).pdf", std::string(4'000, 'r'));
  scan_and_serve({{actual, changed, gone, linked}});
  EXPECT_EQ(storage().at("reclaimable_bytes"), 12'000);

  // The kept answer is not given again once members changed; a path that now leads to another
  // file is changed too.
  write("data/report (1).pdf", std::string(4'001, 'x'));
  ASSERT_EQ(std::remove(gone.c_str()), 0);
  ::unlink(linked.c_str());
  hard_link(actual, linked);
  set_recorded_time(linked);
  const Json answer = storage();
  EXPECT_EQ(answer.at("duplicate_bytes"), 12'000);
  EXPECT_EQ(answer.at("reclaimable_bytes"), 0);
  EXPECT_EQ(answer.at("groups")[0].at("shared"), Json::array());
}

TEST_F(StorageRoutesTest, TheMoveAnswerSaysWhichMovedFilesWereHardLinks) {
  const std::string actual = write("data/song.mp3", std::string(2'000, 's'));
  const std::string link = path("data/song link.mp3");
  hard_link(actual, link);
  const std::string copy = write("data/song copy.mp3", std::string(2'000, 's'));
  scan_and_serve({{actual, link, copy}});
  const std::string actions = "/api/scan/" + scan_.scan_id + "/";
  ASSERT_EQ(http_post(server_->port(), actions + "approve-group", R"({"group_id": "group_001"})")
                .status,
            200);
  const HttpAnswer moved = http_post(server_->port(), actions + "move-approved", "{}");
  ASSERT_EQ(moved.status, 200) << moved.body;
  const Json move = moved.json().at("move");
  EXPECT_EQ(move.at("moved_count"), 2);
  EXPECT_EQ(move.at("shared"),
            Json::array({{{"original_path", link}, {"kind", "hard_link"}, {"with", actual}}}));
}

TEST_F(StorageRoutesTest, AReflinkCloneFreesOnlyItsOwnBlocks) {
  QUILLMERE_MOUNT_OR_SKIP(xfs, VolumeKind::xfs);
  // Whole blocks, so that every block of the clone is shared.
  std::string content;
  for (int i = 0; content.size() < 256 * 1024; ++i) content += std::to_string(i) + ",";
  content.resize(256 * 1024);
  const std::string actual = xfs->root() + "/photo.raw";
  write_file(actual, content);
  const std::string clone = xfs->root() + "/photo clone.raw";
  const std::string copy = xfs->root() + "/photo copy.raw";
  ASSERT_EQ(std::system(("cp --reflink=always '" + actual + "' '" + clone + "'").c_str()), 0);
  ASSERT_EQ(std::system(("cp --reflink=never '" + actual + "' '" + copy + "'").c_str()), 0);
  scan_and_serve({{actual, clone, copy}});

  const Json answer = storage();
  EXPECT_EQ(answer.at("duplicate_bytes"), 2 * 256 * 1024);
  EXPECT_EQ(answer.at("reclaimable_bytes"), 256 * 1024);
  EXPECT_EQ(answer.at("groups")[0].at("shared"),
            Json::array({shared(clone, "clone", actual, 256 * 1024)}));
}
}  // namespace
}  // namespace quillmere
