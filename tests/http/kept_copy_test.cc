// The copy a group keeps guards every file that leaves: through the real server, a move leaves
// the duplicates of an Actual that changed since the scan, a purge keeps a vault file whose
// Actual changed or went (and Restore brings it back), and a group joined through a file the
// scan could not read never moves a file known to differ from its Actual.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "support/file_contents.h"
#include "support/strace_session.h"
#include "support/vault_fixture.h"
#include "support/vault_server_fixture.h"

namespace quillmere {
namespace {
namespace fs = std::filesystem;

constexpr std::size_t PDF_SIZE = 200 * 1024;

std::string pdf_bytes(char fill) { return "%PDF-1.7\n" + std::string(PDF_SIZE - 9, fill); }

// Rewrites the file with `content`, then puts its modification time back, as a tag editor does.
void rewrite_keeping_time(const std::string& path, const std::string& content) {
  const double kept = modified_of(path);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  set_modified(path, kept);
}

std::map<std::string, std::string> reasons_by_path(const Json& skipped, const char* path_key) {
  std::map<std::string, std::string> reasons;
  for (const Json& skip : skipped) reasons[skip[path_key]] = skip["reason"];
  return reasons;
}

// The action-log lines of `action` holding `text`.
int log_lines_with(const std::string& review_folder, const std::string& action,
                   const std::string& text) {
  std::ifstream in(review_folder + "/04_Logs/actions_log.txt");
  int count = 0;
  for (std::string line; std::getline(in, line);) {
    count += line.find(" action=" + action + " ") != std::string::npos &&
             line.find(text) != std::string::npos;
  }
  return count;
}
}  // namespace

class KeptCopyTest : public VaultServerTest {
 protected:
  // Three groups of two identical 200 KB PDFs; the copies under Downloads are the duplicates.
  void SetUp() override {
    VaultServerTest::SetUp();
    for (const auto& [name, fill] : {std::pair{"report", 'r'}, {"invoice", 'i'}, {"letter", 'l'}}) {
      write(std::string("data/Documents/") + name + ".pdf", pdf_bytes(fill));
      write(std::string("data/Downloads/") + name + " (1).pdf", pdf_bytes(fill));
    }
    start_server();
    scan_data();
    const Json groups = report()["groups"];
    for (const Json& group : groups) {
      actual_of_[group["duplicates"][0]["path"]] = group["actual"]["path"];
    }
    ASSERT_EQ(actual_of_.size(), 3u);
    ASSERT_EQ(actual_of_.at(duplicate("report")), data() + "/Documents/report.pdf");
    ASSERT_EQ(post_action("approve-confirmed").status, 200);
  }

  std::string actual(const std::string& name) const {
    return data() + "/Documents/" + name + ".pdf";
  }
  std::string duplicate(const std::string& name) const {
    return data() + "/Downloads/" + name + " (1).pdf";
  }
  std::string vault() const { return review_folder_ + "/03_Quillmere_Vault"; }
  // Whether the file holds the PDF of `fill`, without printing 200 KB when it does not.
  bool holds(const std::string& path, char fill) const {
    return exists(path) && read(path) == pdf_bytes(fill);
  }

  std::map<std::string, std::string> actual_of_;  // duplicate path -> its group's Actual
};

TEST_F(KeptCopyTest, AMoveLeavesTheDuplicatesOfAnActualChangedAfterTheScan) {
  rewrite_keeping_time(actual("report"), pdf_bytes('X'));  // other bytes, same size and time
  fs::remove(actual("invoice"));
  make_dir(actual("invoice"));  // a folder where the Actual was

  const HttpAnswer moved = run(VaultOperation::move);
  ASSERT_EQ(moved.status, 200) << moved.body;
  const Json move = moved.json()["move"];
  EXPECT_EQ(move["moved_count"], 1);
  EXPECT_EQ(move["moved"][0]["original_path"], duplicate("letter"));
  EXPECT_EQ(reasons_by_path(move["skipped"], "source_path"),
            (std::map<std::string, std::string>{
                {duplicate("invoice"), "Actual file changed after scan"},
                {duplicate("report"), "Actual file changed after scan"}}));
  EXPECT_TRUE(holds(duplicate("report"), 'r'));  // the only copy of these bytes stays
  EXPECT_TRUE(holds(duplicate("invoice"), 'i'));
  EXPECT_EQ(files_under(vault()).size(), 1u);
  EXPECT_EQ(log_lines_with(review_folder_, "move_skipped", "result=Actual file changed after scan"),
            2);
}

TEST_F(KeptCopyTest, APurgeKeepsAVaultFileWhoseActualChangedOrWentAndRestoreBringsItBack) {
  const HttpAnswer moved = run(VaultOperation::move);
  ASSERT_EQ(moved.status, 200) << moved.body;
  ASSERT_EQ(moved.json()["move"]["moved_count"], 3);
  rewrite_keeping_time(actual("report"), pdf_bytes('X'));
  fs::remove(actual("invoice"));

  const HttpAnswer purged = run(VaultOperation::purge);
  ASSERT_EQ(purged.status, 200) << purged.body;
  const Json purge = purged.json()["purge"];
  EXPECT_EQ(purge["purged_count"], 1);
  EXPECT_EQ(purge["purged"][0]["original_path"], duplicate("letter"));
  const std::string reason = "Actual file is missing or changed; restore this file instead";
  EXPECT_EQ(reasons_by_path(purge["skipped"], "original_path"),
            (std::map<std::string, std::string>{{duplicate("invoice"), reason},
                                                {duplicate("report"), reason}}));
  EXPECT_EQ(log_lines_with(review_folder_, "purge_skipped", "result=" + reason), 2);
  EXPECT_EQ(purged.json()["counts"]["recovered_files"], 2);  // still in the vault

  const HttpAnswer restored = run(VaultOperation::restore);
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(restored.json()["restore"]["restored_count"], 2);
  EXPECT_TRUE(holds(duplicate("report"), 'r'));
  EXPECT_TRUE(holds(duplicate("invoice"), 'i'));
  EXPECT_TRUE(files_under(vault()).empty());
}

TEST_F(KeptCopyTest, AnActualThatCannotBeReadAgainKeepsItsDuplicates) {
  ASSERT_FALSE(strace_program().empty())
      << "strace is missing: run scripts/setup --test, which installs it";
  {
    // Every read of the report's Actual fails as a failing disk would.
    StraceSession session(server_->pid(), {"-P", actual("report"), "-e", "trace=read", "-e",
                                           "inject=read:error=EIO"});
    const HttpAnswer moved = run(VaultOperation::move);
    ASSERT_EQ(moved.status, 200) << moved.body;
    const Json move = moved.json()["move"];
    EXPECT_EQ(move["moved_count"], 2);
    ASSERT_EQ(move["skipped_count"], 1);
    EXPECT_EQ(move["skipped"][0]["source_path"], duplicate("report"));
    EXPECT_EQ(move["skipped"][0]["reason"],
              "could not re-hash Actual: could not read during hash: [Errno 5] Input/output "
              "error");
  }
  EXPECT_TRUE(holds(duplicate("report"), 'r'));
}

// photo.jpg and photo (1).jpg differ; photo copy.jpg, which the scan could not read, links them
// into one group by name and size.
class VeryLikelyGroupTest : public VaultServerTest {
 protected:
  void SetUp() override {
    VaultServerTest::SetUp();
    ASSERT_FALSE(strace_program().empty())
        << "strace is missing: run scripts/setup --test, which installs it";
    write("data/Pictures/photo.jpg", "holiday photo, the beach");
    write("data/Pictures/photo (1).jpg", "holiday photo, the hills");
    write("data/Pictures/photo copy.jpg", "holiday photo, a harbour");
    start_server();
    {
      StraceSession session(server_->pid(), {"-P", unreadable(), "-e", "trace=openat", "-e",
                                             "inject=openat:error=EACCES"});
      scan_data();
    }
    const Json groups = report()["groups"];
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0]["classification"], "very_likely_duplicate");
    ASSERT_EQ(groups[0]["actual"]["path"], data() + "/Pictures/photo.jpg");
    ASSERT_EQ(post_action("approve-group", R"({"group_id": "group_001"})").status, 200);
  }
  std::string differing() const { return data() + "/Pictures/photo (1).jpg"; }
  std::string unreadable() const { return data() + "/Pictures/photo copy.jpg"; }
};

TEST_F(VeryLikelyGroupTest, AFileKnownToDifferNeverMovesAndAnUnknownOneIsCheckedAtThePurge) {
  const HttpAnswer moved = run(VaultOperation::move);
  ASSERT_EQ(moved.status, 200) << moved.body;
  const Json move = moved.json()["move"];
  EXPECT_EQ(reasons_by_path(move["skipped"], "source_path"),
            (std::map<std::string, std::string>{{differing(), "content differs from the Actual"}}));
  ASSERT_EQ(move["moved_count"], 1);  // its content was unknown at the scan: size and time decide
  EXPECT_EQ(move["moved"][0]["original_path"], unreadable());
  EXPECT_EQ(move["moved"][0]["sha256"], nullptr);
  EXPECT_EQ(read(differing()), "holiday photo, the hills");

  // Read now, the moved file's bytes are not the Actual's: the purge keeps it.
  const HttpAnswer purged = run(VaultOperation::purge);
  ASSERT_EQ(purged.status, 200) << purged.body;
  EXPECT_EQ(purged.json()["purge"]["purged_count"], 0);
  EXPECT_EQ(reasons_by_path(purged.json()["purge"]["skipped"], "original_path"),
            (std::map<std::string, std::string>{
                {unreadable(), "Actual file is missing or changed; restore this file instead"}}));
  ASSERT_EQ(run(VaultOperation::restore).status, 200);
  EXPECT_EQ(read(unreadable()), "holiday photo, a harbour");

  // The groups answer names both digests, which the results page compares.
  const HttpAnswer groups = http_get(port(), "/api/scan/" + scan_id_ + "/groups");
  ASSERT_EQ(groups.status, 200);
  const Json group = groups.json()["groups"][0];
  std::map<std::string, bool> hashed;
  for (const Json& record : group["duplicates"]) {
    hashed[record["path"]] = record["sha256"].is_string();
  }
  EXPECT_TRUE(group["actual"]["sha256"].is_string());
  EXPECT_EQ(hashed, (std::map<std::string, bool>{{differing(), true}, {unreadable(), false}}));
}

TEST_F(VeryLikelyGroupTest, AFileOfTheActualsContentReadOnlyNowIsPurged) {
  rewrite_keeping_time(unreadable(), "holiday photo, the beach");  // the Actual's very bytes
  const HttpAnswer moved = run(VaultOperation::move);
  ASSERT_EQ(moved.status, 200) << moved.body;
  ASSERT_EQ(moved.json()["move"]["moved_count"], 1);
  const HttpAnswer purged = run(VaultOperation::purge);
  ASSERT_EQ(purged.status, 200) << purged.body;
  EXPECT_EQ(purged.json()["purge"]["purged_count"], 1);
  EXPECT_EQ(purged.json()["purge"]["purged"][0]["original_path"], unreadable());
  EXPECT_EQ(read(differing()), "holiday photo, the hills");  // known to differ: never moved
}
}  // namespace quillmere
