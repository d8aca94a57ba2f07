// The real program moving duplicates from a second volume (XFS) into a vault on the system's own
// volume and back: what makes a file the user's (its extended attributes, its modification time)
// comes back with its bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "desktop/child_process.h"
#include "support/file_contents.h"
#include "support/http_client.h"
#include "support/loop_volume.h"
#include "support/server_process.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
namespace fs = std::filesystem;

// A user extended attribute through the attr package's programs; nullopt when it is absent.
std::optional<std::string> attribute(const std::string& path, const std::string& name) {
  // With --only-values the output is the bare value, without the attribute's name, so it can be
  // compared directly with "tagged". A missing file also ends as nullopt, through the exit status.
  const ChildResult result = run_program("getfattr", {"--only-values", "-n", name, path});
  if (result.exit_status != 0) return std::nullopt;
  return result.output;
}

class CrossVolumeMoveTest : public TempTreeTest {
 protected:
  void TearDown() override {
    // The server goes before the volume it may still have files open on. Left to the destructor,
    // the order would be the reverse, since members are destroyed last declared first.
    server_.reset();
    volume_.reset();
    TempTreeTest::TearDown();
  }
  std::optional<ServerProcess> server_;
  std::unique_ptr<LoopVolume> volume_;
};

TEST_F(CrossVolumeMoveTest, MoveAndRestoreKeepExtendedAttributesAndTimes) {
  std::string why;
  volume_ = LoopVolume::mount(VolumeKind::xfs, why);
  if (!volume_) GTEST_SKIP() << why;
  try {
    // Run only to learn whether the program can be started; its exit status does not matter.
    run_program("setfattr", {"--version"});
  } catch (const ProgramNotFoundError&) {
    GTEST_SKIP() << "setfattr is not installed (package attr)";
  }
  const std::string data = volume_->root() + "/data";
  fs::create_directories(data + "/Desktop");
  write_file(data + "/report.pdf", "quarterly report");
  write_file(data + "/Desktop/report.pdf", "quarterly report");
  const auto modified = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  // Both copies get the attribute and the old time, because either one may be the duplicate that
  // is moved.
  for (const char* name : {"/report.pdf", "/Desktop/report.pdf"}) {
    ASSERT_EQ(run_program("setfattr", {"-n", "user.test", "-v", "tagged", data + name}).exit_status,
              0);
    fs::last_write_time(data + name, modified);
  }
  // The home, and with it the vault, is on the system's volume while the data is on XFS. A rename
  // cannot cross volumes, so the file has to be copied, and its time and attributes do not follow
  // by themselves.
  server_.emplace(EnvironmentChanges{{"HOME", root()}});
  const HttpAnswer scan = http_post(server_->port(), "/api/scan", Json({{"folders", {data}}}).dump());
  ASSERT_EQ(scan.status, 200) << scan.body;
  const std::string prefix = "/api/scan/" + scan.json()["scan"]["scan_id"].get<std::string>() + "/";
  ASSERT_EQ(http_post(server_->port(), prefix + "approve-confirmed").status, 200);

  const HttpAnswer moved = http_post(server_->port(), prefix + "move-approved");
  ASSERT_EQ(moved.status, 200) << moved.body;
  // Two equal files make one group: one stays and one moves. This must stop the test on failure,
  // as the next lines read element 0.
  ASSERT_EQ(moved.json()["move"]["moved_count"], 1) << moved.body;
  const std::string original = moved.json()["move"]["moved"][0]["original_path"];
  const std::string vault_path = moved.json()["move"]["moved"][0]["vault_path"];
  EXPECT_TRUE(vault_path.starts_with(root() + "/")) << vault_path;  // the other volume
  EXPECT_FALSE(fs::exists(original));
  EXPECT_EQ(read_file(vault_path), "quarterly report");
  // The time is 400 days back, so the time of a fresh copy could not pass for it. Checking here as
  // well as after the restore shows which crossing lost something.
  EXPECT_EQ(fs::last_write_time(vault_path), modified);
  EXPECT_EQ(attribute(vault_path, "user.test"), "tagged");

  const HttpAnswer restored = http_post(server_->port(), prefix + "restore");
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(restored.json()["restore"]["restored_count"], 1) << restored.body;
  EXPECT_EQ(read_file(original), "quarterly report");
  EXPECT_EQ(fs::last_write_time(original), modified);
  EXPECT_EQ(attribute(original, "user.test"), "tagged");
}
}  // namespace
}  // namespace quillmere
