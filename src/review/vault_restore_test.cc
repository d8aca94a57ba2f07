/*
 * Checks restores against a real vault: move_group builds, approves and moves one group, a test
 * then disturbs the disk, the map or the log, and restore_moved_files runs on the result. The
 * checks cover the files, the entries on disk, the group's state and the reasons given for skipped
 * files. Several tests run the restore twice, to show that skipped entries are tried again and
 * that groups are marked from the whole map.
 */
#include "review/vault_restore.h"

#include <filesystem>
#include <map>

#include "foundation/errors.h"
#include "review/approvals.h"
#include "review/vault_move.h"
#include "support/vault_fixture.h"

namespace quillmere {
namespace {
// Keyed by original path, so a test can look up a reason without depending on the order of the
// skips. Two skips of the same path would leave only the later reason.
std::map<std::string, std::string> reasons_by_original(const RestoreOutcome& outcome) {
  std::map<std::string, std::string> reasons;
  for (const Json& skip : outcome.skipped) reasons[skip["original_path"]] = skip["reason"];
  return reasons;
}
}  // namespace

class VaultRestoreTest : public VaultTest {
 protected:
  // One confirmed group with the given duplicates, approved and moved.
  void move_group(const std::vector<std::string>& duplicates, const std::string& id = "group_001") {
    make_group(id, "user/actual.txt", duplicates);
    approve_group(folder(), id);
    // Every duplicate must have reached the vault, or the later checks would mean little. A failed
    // ASSERT leaves only this helper, not the calling test.
    ASSERT_EQ(move_approved_duplicates(folder()).moved.size(), duplicates.size());
  }
};

TEST_F(VaultRestoreTest, PutsFilesBackRecreatingTheirFolders) {
  move_group({"user/Old/Deep/b.txt", "user/c.txt"});
  // Both levels, Old and Deep, have to be created again before the file can go back.
  std::filesystem::remove_all(path("user/Old"));

  const RestoreOutcome outcome = restore_moved_files(folder());

  ASSERT_EQ(outcome.restored.size(), 2u);
  EXPECT_TRUE(outcome.skipped.empty());
  EXPECT_EQ(read("user/Old/Deep/b.txt"), "same content");
  EXPECT_EQ(read("user/c.txt"), "same content");
  EXPECT_FALSE(exists(vault_path_of(path("user/c.txt"))));
  EXPECT_TRUE(exists(folder() + "/03_Quillmere_Vault/confirmed_duplicates"));  // left in place
  const Json entries = map_on_disk()["entries"];
  // Equal in order and content, because each copy in the outcome is taken after its entry was
  // updated, in map order.
  EXPECT_EQ(entries, Json(outcome.restored));
  EXPECT_EQ(entries[0]["status"], "restored");
  EXPECT_TRUE(entries[0]["restored_at"].is_string());
  EXPECT_EQ(group_state("group_001")["status"], "restored");
  // Entries are handled in map order, so the last line belongs to user/c.txt, the second
  // duplicate.
  EXPECT_EQ(
      log_lines().back(),
      "action=restored_from_vault group_id=group_001 source=" + vault_path_of(path("user/c.txt")) +
          " target=" + path("user/c.txt") + " result=" + path("user/c.txt"));
  const Json answer = to_json(outcome);
  EXPECT_EQ(answer["restored_count"], 2);
  EXPECT_EQ(answer["skipped_count"], 0);
}

TEST_F(VaultRestoreTest, AFileRestoredWhenItsLogLineFailsKeepsItsUpdatedEntry) {
  move_group({"user/b.txt"});
  std::filesystem::remove(folder() + "/04_Logs/actions_log.txt");
  // A folder standing where the log file belongs makes opening it for appending fail.
  make_dir(folder() + "/04_Logs/actions_log.txt");  // no line can be appended

  EXPECT_THROW(restore_moved_files(folder()), FileSystemError);

  EXPECT_EQ(read("user/b.txt"), "same content");
  // The file is moved and its entry marked before the log line is tried, and the map is written
  // before the error gets out, so disk and map agree.
  EXPECT_EQ(map_on_disk()["entries"][0]["status"], "restored");
}

TEST_F(VaultRestoreTest, NothingThatTookTheOriginalPlaceIsReplaced) {
  move_group({"user/file.txt", "user/folder.txt", "user/dangling.txt", "user/free.txt"});
  // Three kinds of occupant for three of the four files: a regular file, a folder and a link to
  // nothing. Only user/free.txt can go back.
  write("user/file.txt", "a new file");
  make_dir("user/folder.txt");
  symlink("user/dangling.txt", "missing-target");  // a dangling link holds the place too

  const RestoreOutcome outcome = restore_moved_files(folder());

  EXPECT_EQ(outcome.restored.size(), 1u);
  const auto reasons = reasons_by_original(outcome);
  for (const char* taken : {"user/file.txt", "user/folder.txt", "user/dangling.txt"}) {
    SCOPED_TRACE(taken);
    EXPECT_EQ(reasons.at(path(taken)), "original path already exists");
    // A skipped file must still be whole in the vault, since that is the copy a later run
    // restores.
    EXPECT_EQ(read(vault_path_of(path(taken))), "same content");
  }
  EXPECT_EQ(read("user/file.txt"), "a new file");
  EXPECT_TRUE(std::filesystem::is_symlink(path("user/dangling.txt")));
  EXPECT_EQ(group_state("group_001")["status"], "moved");  // not every file is back
  // The first skip is user/file.txt, the first entry in the map.
  const Json skip = outcome.skipped[0];
  EXPECT_EQ(skip, Json({{"group_id", "group_001"},
                        {"original_path", path("user/file.txt")},
                        {"vault_path", vault_path_of(path("user/file.txt"))},
                        {"reason", "original path already exists"}}));

  // Once the place is free again, the next run restores the file and completes the group.
  std::filesystem::remove(path("user/file.txt"));
  std::filesystem::remove(path("user/folder.txt"));
  std::filesystem::remove(path("user/dangling.txt"));
  // Three and not four: user/free.txt was marked "restored" by the first run and is not visited
  // again. With it, all four entries are "restored", which completes the group.
  EXPECT_EQ(restore_moved_files(folder()).restored.size(), 3u);
  EXPECT_EQ(read("user/file.txt"), "same content");
  EXPECT_EQ(group_state("group_001")["status"], "restored");
}

TEST_F(VaultRestoreTest, AVaultFileDeletedByHandIsReportedOnEveryRun) {
  move_group({"user/b.txt"});
  std::filesystem::remove(vault_path_of(path("user/b.txt")));
  // A skip leaves the entry "moved", so the second run meets it again and gives the same reason.
  for (int run = 0; run < 2; ++run) {
    const RestoreOutcome outcome = restore_moved_files(folder());
    EXPECT_EQ(reasons_by_original(outcome).at(path("user/b.txt")), "vault file is missing");
  }
  EXPECT_EQ(map_on_disk()["entries"][0]["status"], "moved");
  EXPECT_EQ(approval_summary(folder()).counts.recovered_files, 1);
  EXPECT_EQ(
      log_lines().back(),
      "action=restore_skipped group_id=group_001 source=" + vault_path_of(path("user/b.txt")) +
          " target=" + path("user/b.txt") + " result=vault file is missing");
}

TEST_F(VaultRestoreTest, WithoutEntriesTheMapIsStillWrittenBack) {
  make_group("group_001", "user/a.txt", {"user/b.txt"});
  // A folder without a map counts as one with no entries, and the run still writes the empty map,
  // in the exact text expected below.
  std::filesystem::remove(map_path());
  const RestoreOutcome outcome = restore_moved_files(folder());
  EXPECT_TRUE(outcome.restored.empty() && outcome.skipped.empty());
  EXPECT_EQ(read(map_path()), "{\n  \"entries\": []\n}");
}

TEST_F(VaultRestoreTest, AMapOfTheWrongShapeStopsBeforeAnyFileIsTouched) {
  move_group({"user/b.txt"});
  Json map = map_on_disk();
  const Json entries = map["entries"];
  // Still valid JSON with the same entry inside, but "entries" is now an object instead of an
  // array, which the loader refuses.
  map["entries"] = Json::object({{"first", entries[0]}});
  write(map_path(), json_text(map));
  const std::string before = read(map_path());
  try {
    restore_moved_files(folder());
    FAIL() << "no error";
  } catch (const ValidationError& error) {
    EXPECT_STREQ(error.what(), "Invalid restore_map.json format.");
  }
  EXPECT_EQ(read(map_path()), before);
  // The file is still in the vault, so the error came before the first move.
  EXPECT_FALSE(exists("user/b.txt"));
}

TEST_F(VaultRestoreTest, ARunThatEndsEarlyKeepsEveryRestoredEntry) {
  move_group({"user/b.txt", "user/c.txt"});
  Json map = map_on_disk();
  // Entry 0 is complete and is restored first; entry 1 then throws when its original path is read.
  // The map must therefore be written on the way out, or the restored file would still be listed
  // as "moved".
  map["entries"][1].erase("original_path");
  write(map_path(), json_text(map));

  EXPECT_THROW(restore_moved_files(folder()), Error);

  EXPECT_EQ(read("user/b.txt"), "same content");
  EXPECT_EQ(map_on_disk()["entries"][0]["status"], "restored");
  EXPECT_EQ(map_on_disk()["entries"][1]["status"], "moved");
}

TEST_F(VaultRestoreTest, AGroupIsRestoredOnlyWhenAllItsEntriesAre) {
  move_group({"user/b.txt", "user/c.txt"});
  Json map = map_on_disk();
  map["entries"][1]["status"] = "purged";  // as a purge leaves it
  write(map_path(), json_text(map));
  std::filesystem::remove(vault_path_of(path("user/c.txt")));

  // Only user/b.txt is restored, as a "purged" entry is not visited and gives no skip. The group
  // then has one "restored" and one "purged" entry, so it keeps its earlier state.
  EXPECT_EQ(restore_moved_files(folder()).restored.size(), 1u);
  EXPECT_EQ(group_state("group_001")["status"], "moved");
}

TEST_F(VaultRestoreTest, AGroupApprovedAgainAfterItsRestoreIsMarkedRestoredAgain) {
  move_group({"user/b.txt"});
  restore_moved_files(folder());
  approve_group(folder(), "group_001");
  // No "moved" entry is left, so both lists are empty. The group is marked all the same, because
  // its entry in the map already says "restored".
  const RestoreOutcome again = restore_moved_files(folder());
  EXPECT_TRUE(again.restored.empty() && again.skipped.empty());
  EXPECT_EQ(group_state("group_001")["status"], "restored");
  EXPECT_TRUE(group_state("group_001")["restored_at"].is_string());
}
}  // namespace quillmere
