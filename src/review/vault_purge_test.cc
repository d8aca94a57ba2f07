/*
 * Runs the permanent purge against real files and checks its returned outcome together with the
 * map on disk, the action log and the group states. Each test first calls move_groups to put
 * duplicates into the vault; several then disturb the map, the log, the vault or an Actual so that
 * a particular check in the purge has to stop the deletion. The purge loads the map from disk
 * itself, so an edited map must be written back before it runs.
 */
#include "review/vault_purge.h"

#include <filesystem>
#include <map>

#include "foundation/errors.h"
#include "review/approvals.h"
#include "review/vault_move.h"
#include "review/vault_restore.h"
#include "support/vault_fixture.h"

namespace quillmere {
namespace {
// Keeps one reason per group: a second skip with the same group id would overwrite the first, so
// this suits maps with one entry per group.
std::map<std::string, std::string> reasons_by_group(const PurgeOutcome& outcome) {
  std::map<std::string, std::string> reasons;
  for (const Json& skip : outcome.skipped) reasons[skip["group_id"]] = skip["reason"];
  return reasons;
}
std::size_t line_count(const std::vector<std::string>& lines, const std::string& start) {
  std::size_t count = 0;
  // rfind from position 0 is a prefix test, and the added space ends the action name, so counting
  // "action=purge" would not count "action=purge_skipped" lines.
  for (const std::string& line : lines) count += line.rfind(start + " ", 0) == 0;
  return count;
}
}  // namespace

class VaultPurgeTest : public VaultTest {
 protected:
  // Confirmed groups group_001 ... of one duplicate each (the Actual beside it), moved.
  void move_groups(const std::vector<std::string>& duplicates) {
    std::vector<FixtureGroup> groups;
    std::vector<std::string> ids;
    for (std::size_t k = 0; k < duplicates.size(); ++k) {
      // The fixed "group_00" prefix keeps the three-digit form for at most nine duplicates: k = 0
      // gives group_001, but k = 9 would give group_0010.
      const std::string id = "group_00" + std::to_string(k + 1);
      const std::string actual = duplicates[k] + ".actual";
      // The id is part of the content, so a duplicate matches its own Actual and no other group's.
      write(actual, "content " + id);
      write(duplicates[k], "content " + id);
      groups.push_back({id, "", actual, {duplicates[k]}});
      ids.push_back(id);
    }
    write_groups(groups);
    approve_groups(folder(), ids);
    // A failed ASSERT here returns from this helper only; the calling test carries on.
    ASSERT_EQ(move_approved_duplicates(folder()).moved.size(), duplicates.size());
  }
  // The phrase is spelled out instead of using PURGE_CONFIRMATION_PHRASE, so changing the constant
  // makes these calls throw.
  PurgeOutcome purge() { return purge_moved_vault_files(folder(), "VCLOLDZLA NLNPI"); }
  std::string vault() const { return folder() + "/03_Quillmere_Vault"; }
};

TEST_F(VaultPurgeTest, OnlyTheExactPhraseDeletesAnything) {
  move_groups({"user/Downloads/report (1).pdf"});
  const std::string map_before = read(map_path());
  const std::size_t log_before = log_lines().size();
  // Wrong case, outer spaces and a doubled inner space must all be refused, since the phrase is
  // compared exactly, without trimming or folding.
  for (const char* phrase :
       {"vcloldzla nlnpi", "VCLOLDZLA NLNPI ", " VCLOLDZLA NLNPI", "", "VCLOLDZLA  NLNPI"}) {
    SCOPED_TRACE(std::string("[") + phrase + "]");
    try {
      purge_moved_vault_files(folder(), phrase);
      FAIL() << "no error";
    } catch (const ValidationError& error) {
      EXPECT_STREQ(error.what(), "Type \"VCLOLDZLA NLNPI\" to permanently sweep Vault files.");
    }
  }
  // The phrase is tested before the lock is taken and the map loaded, so a refusal leaves both map
  // and log as they were.
  EXPECT_EQ(read(map_path()), map_before);
  EXPECT_EQ(log_lines().size(), log_before);
  EXPECT_TRUE(exists(vault_path_of(path("user/Downloads/report (1).pdf"))));
}

TEST_F(VaultPurgeTest, DeletesVaultFilesAndTheFoldersTheyLeaveEmpty) {
  const std::string report = path("user/Downloads/report (1).pdf");
  move_groups({report});
  // An empty folder off the deleted file's path: the clean-up removes only folders on that path,
  // not every empty one.
  make_dir(vault() + "/likely_duplicates");
  // Read before the purge, which turns recovered bytes into cleaned bytes; the old figure is the
  // expected cleaned_bytes below.
  const std::int64_t recovered = approval_summary(folder()).counts.recovered_bytes;

  const PurgeOutcome outcome = purge();

  ASSERT_EQ(outcome.purged.size(), 1u);
  EXPECT_TRUE(outcome.skipped.empty());
  // Every folder up to the vault went; the vault and its other folder stay.
  EXPECT_FALSE(exists(vault() + "/confirmed_duplicates"));
  EXPECT_TRUE(exists(vault() + "/likely_duplicates"));
  EXPECT_FALSE(exists(report));
  const Json entry = map_on_disk()["entries"][0];
  // They match because the entry is marked purged before it is copied into the outcome.
  EXPECT_EQ(entry, outcome.purged[0]);
  EXPECT_EQ(entry["status"], "purged");
  EXPECT_TRUE(entry["restored_at"].is_null());
  EXPECT_EQ(std::prev(entry.end()).key(), "purged_at");
  EXPECT_EQ(group_state("group_001")["status"], "purged");
  const ApprovalCounts counts = approval_summary(folder()).counts;
  EXPECT_EQ(counts.cleaned_bytes, recovered);
  EXPECT_EQ(counts.cleaned_files, 1);
  EXPECT_EQ(counts.recovered_files, 0);
  const std::vector<std::string> lines = log_lines();
  EXPECT_EQ(lines.at(lines.size() - 2),
            "action=purging_from_vault group_id=group_001 source=" + vault_path_of(report) +
                " original=" + report + " result=about to be permanently removed");
  EXPECT_EQ(lines.back(),
            "action=purged_from_vault group_id=group_001 source=" + vault_path_of(report) +
                " original=" + report + " result=permanently removed");
  EXPECT_EQ(to_json(outcome)["purged_count"], 1);

  // Nothing left: both counts 0, and the map is still written.
  std::filesystem::remove(map_path());
  write(map_path(), "{\"entries\": []}");
  EXPECT_TRUE(purge().purged.empty());
  // The map was written compactly above, so the indented text shows it was saved again although no
  // entry changed.
  EXPECT_EQ(read(map_path()), "{\n  \"entries\": []\n}");
}

TEST_F(VaultPurgeTest, AFileWhoseDeletionCannotBeLoggedIsKept) {
  const std::string report = path("user/report.pdf");
  move_groups({report});
  std::filesystem::remove(folder() + "/04_Logs/actions_log.txt");
  make_dir(folder() + "/04_Logs/actions_log.txt");  // no line can be appended

  // The intent line is logged before the unlink, so a failing log stops the run while the file and
  // its entry still agree.
  EXPECT_THROW(purge(), FileSystemError);

  EXPECT_TRUE(exists(vault_path_of(report)));
  EXPECT_EQ(map_on_disk()["entries"][0]["status"], "moved");
}

TEST_F(VaultPurgeTest, AFolderThatStillHoldsAFileStays) {
  // Removing a folder that is not empty fails, and remove_emptied stops there, so the folders
  // above it are not tried either.
  move_groups({"user/a/one.txt"});
  write(vault_path_of(path("user/a/other.txt")), "put there by hand");
  purge();
  EXPECT_EQ(read(vault_path_of(path("user/a/other.txt"))), "put there by hand");
  EXPECT_FALSE(exists(vault_path_of(path("user/a/one.txt"))));
}

TEST_F(VaultPurgeTest, NothingOutsideTheVaultIsDeleted) {
  move_groups({"user/a.txt", "user/b.txt", "user/c.txt", "user/d.txt"});
  const std::string outside = write("elsewhere/precious.txt", "keep me");
  Json map = map_on_disk();
  map["entries"][0]["vault_path"] = outside;  // edited to a path outside
  // A folder of the vault swapped for a link that leads out of it.
  const std::string linked = vault_path_of(path("user/b.txt"));
  write("elsewhere/b.txt", "keep me too");
  std::filesystem::remove(linked);
  // The link's own path comes first and its target second, the reverse of POSIX symlink.
  symlink(linked, path("elsewhere/b.txt"));
  // This must be turned away as not a regular file before delete_vault_file, which takes the last
  // path component below the vault, and here there is none.
  map["entries"][2]["vault_path"] = vault();  // the vault itself: a folder
  std::filesystem::remove(vault_path_of(path("user/d.txt")));
  write(map_path(), json_text(map));

  const PurgeOutcome outcome = purge();

  const auto reasons = reasons_by_group(outcome);
  EXPECT_EQ(reasons.at("group_001"), "vault path is outside Quillmere Vault");
  EXPECT_EQ(reasons.at("group_002"), "vault path is outside Quillmere Vault");
  EXPECT_EQ(reasons.at("group_003"), "vault path is not a regular file");
  EXPECT_EQ(reasons.at("group_004"), "vault file is missing");
  EXPECT_TRUE(outcome.purged.empty());
  EXPECT_EQ(read(outside), "keep me");
  EXPECT_EQ(read("elsewhere/b.txt"), "keep me too");
  EXPECT_EQ(outcome.skipped[0], Json({{"group_id", "group_001"},
                                      {"original_path", path("user/a.txt")},
                                      {"vault_path", outside},
                                      {"reason", "vault path is outside Quillmere Vault"}}));
  const Json after = map_on_disk();
  for (const Json& entry : after["entries"]) EXPECT_EQ(entry["status"], "moved");
}

TEST_F(VaultPurgeTest, AVaultFileGoesOnlyWhileItsActualStillHoldsItsContent) {
  move_groups({"user/a.txt", "user/b.txt", "user/c.txt", "user/d.txt", "user/e.txt",
               "user/f.txt", "user/g.txt"});
  Json map = map_on_disk();
  // Both texts are 17 bytes long, so only a digest, not a size, can tell that the Actual changed.
  write("user/a.txt.actual", "CONTENT group_001");  // rewritten in place
  std::filesystem::remove(path("user/b.txt.actual"));
  make_dir("user/b.txt.actual");       // a folder where the Actual was
  map["entries"][2].erase("actual_path");  // no Actual named: nothing vouches for the file
  map["entries"][3]["sha256"] = nullptr;   // never hashed: the vault file is read and compared
  map["entries"][4]["sha256"] = nullptr;
  write(vault_path_of(path("user/e.txt")), "not the Actual's bytes");
  std::filesystem::remove(path("user/g.txt.actual"));
  // Hashing through this link would find matching content, so the resolved path has to be compared
  // with the vault file first.
  symlink("user/g.txt.actual", vault_path_of(path("user/g.txt")));  // the vault file itself
  write(map_path(), json_text(map));

  const PurgeOutcome outcome = purge();

  const std::string kept = "Actual file is missing or changed; restore this file instead";
  EXPECT_EQ(reasons_by_group(outcome), (std::map<std::string, std::string>{{"group_001", kept},
                                                                           {"group_002", kept},
                                                                           {"group_003", kept},
                                                                           {"group_005", kept},
                                                                           {"group_007", kept}}));
  std::vector<std::string> purged;
  for (const Json& entry : outcome.purged) purged.push_back(entry["group_id"]);
  // Comparing vectors also checks that entries are purged in map order.
  EXPECT_EQ(purged, (std::vector<std::string>{"group_004", "group_006"}));
  for (const char* file : {"user/a.txt", "user/b.txt", "user/c.txt", "user/e.txt", "user/g.txt"}) {
    EXPECT_TRUE(exists(vault_path_of(path(file)))) << file;
  }
  EXPECT_EQ(line_count(log_lines(), "action=purge_skipped"), 5u);
}

TEST_F(VaultPurgeTest, RestoredEntriesAreNeverPurged) {
  move_groups({"user/a.txt", "user/b.txt"});
  // group_001 back in place, group_002 purged; a group with one entry of each is neither.
  Json map = map_on_disk();
  // Both entries now share one group, which will end with one entry purged and one restored.
  map["entries"][1]["group_id"] = "group_001";
  write(map_path(), json_text(map));
  write("user/a.txt", "a new file in a's place");  // only b's place is free for the restore
  ASSERT_EQ(restore_moved_files(folder()).restored.size(), 1u);

  const PurgeOutcome outcome = purge();

  EXPECT_EQ(outcome.purged.size(), 1u);
  // A restored entry is passed over, not reported as a skip.
  EXPECT_TRUE(outcome.skipped.empty());
  EXPECT_EQ(read("user/b.txt"), "content group_002");
  EXPECT_EQ(map_on_disk()["entries"][1]["status"], "restored");
  // A group is marked purged only when all its entries are, so this mixed one keeps its status.
  EXPECT_EQ(group_state("group_001")["status"], "moved");
}
}  // namespace quillmere
