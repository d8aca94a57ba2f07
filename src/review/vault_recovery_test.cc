/*
 * Checks that recovery brings a review folder's map, group states and log in line with work
 * already done on disk, and changes no more than that. Three tests run a real move, restore or
 * purge between keep_records and lose_records_since_kept, so the disk and the action log show the
 * finished run while the map and the approval state are older. Recovery then runs, and its counts,
 * the map entries, the group states and its own log lines are compared. The last test writes only
 * an intent line, with no file moved behind it.
 */
#include "review/vault_recovery.h"

#include <filesystem>

#include "foundation/settings.h"
#include "reports/report_reader.h"
#include "review/action_log.h"
#include "review/approvals.h"
#include "review/vault_move.h"
#include "review/vault_purge.h"
#include "review/vault_restore.h"
#include "support/vault_fixture.h"

namespace quillmere {
namespace fs = std::filesystem;

// Each test brings a review folder to the state a run killed before its next checkpoint leaves:
// the files moved, restored or deleted, the action log written, but the restore map and the
// approval state as they were before the run.
class VaultRecoveryTest : public VaultTest {
 protected:
  // With both groups approved, a move takes three files. The tests rely on their order in the map:
  // entry 0 is user/b.txt, entry 1 is user/Old/c.txt, both of group_001, and entry 2 is user/y.txt
  // of group_002.
  void SetUp() override {
    VaultTest::SetUp();
    for (const char* file : {"user/actual.txt", "user/b.txt", "user/Old/c.txt"}) {
      write(file, "same content");
    }
    for (const char* file : {"user/x.txt", "user/y.txt"}) write(file, "other content");
    write_groups({{"group_001", "", "user/actual.txt", {"user/b.txt", "user/Old/c.txt"}},
                  {"group_002", "", "user/x.txt", {"user/y.txt"}}});
    approve_group(folder(), "group_001");
    approve_group(folder(), "group_002");
  }

  // Keeps the map and the approval state as they are, to put them back after the run.
  void keep_records() {
    kept_map_ = read(map_path());
    kept_state_ = read(folder() + "/approval_state.json");
  }
  // The action log is not put back, because its lines are what recovery learns the run's work
  // from. The older map also differs from the one the run left, so recovery cannot pass over the
  // folder as settled.
  void lose_records_since_kept() {
    write(map_path(), kept_map_);
    write(folder() + "/approval_state.json", kept_state_);
  }
  // A line of another kind, so that the log is no longer as recovery left it.
  void append_unrelated_log_line() {
    log_restore_action(folder(), "restore_skipped", Json::object(), "vault file is missing");
  }

  std::vector<std::string> lines_of(const std::string& action) const {
    std::vector<std::string> found;
    for (const std::string& line : log_lines()) {
      // The space after the action keeps a longer name with the same beginning out: "moved" would
      // not match a line starting with "action=moved_again ".
      if (line.starts_with("action=" + action + " ")) found.push_back(line);
    }
    return found;
  }

  std::string kept_map_, kept_state_;
};

TEST_F(VaultRecoveryTest, RecordsVaultFilesTheLogNamesAndTheMapLacksOnce) {
  keep_records();
  const MoveOutcome moved = move_approved_duplicates(folder());
  ASSERT_EQ(moved.moved.size(), 3u);
  // The map of the finished move serves as the yardstick for the entries that recovery has to
  // rebuild.
  const Json full_map = map_on_disk();
  lose_records_since_kept();

  const RecoveryOutcome outcome = recover_review_folder(folder());

  EXPECT_EQ(outcome.moves_recorded, 3);
  EXPECT_EQ(outcome.total(), 3);
  const Json entries = map_on_disk()["entries"];
  ASSERT_EQ(entries.size(), 3u);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    Json expected = full_map["entries"][k];
    expected["moved_at"] = entries[k]["moved_at"];  // the time of the recovery
    EXPECT_EQ(entries[k], expected);
  }
  // The approval state put back dates from before the move, so "moved" can only come from the
  // recovery.
  EXPECT_EQ(group_state("group_001")["status"], "moved");
  EXPECT_EQ(group_state("group_001")["moved_duplicate_paths"],
            Json({path("user/b.txt"), path("user/Old/c.txt")}));
  EXPECT_EQ(group_state("group_002")["status"], "moved");
  ASSERT_EQ(lines_of(MOVE_RECOVERED_ACTION).size(), 3u);
  EXPECT_EQ(lines_of(MOVE_RECOVERED_ACTION)[0],
            "action=move_recovered group_id=group_001 classification=confirmed_duplicate source=" +
                path("user/b.txt") + " result=" + vault_path_of(path("user/b.txt")));

  // Again, with the log no longer as the first pass left it: nothing more to do.
  append_unrelated_log_line();
  const std::string map_text = read(map_path());
  // Without the extra log line this call could pass over the folder as settled, and a total of 0
  // would not show that the mended entries are left alone.
  EXPECT_EQ(recover_review_folder(folder()).total(), 0);
  EXPECT_EQ(read(map_path()), map_text);
  EXPECT_EQ(lines_of(MOVE_RECOVERED_ACTION).size(), 3u);

  // A restore takes both paths from the map entries, so it succeeds only if the recovered ones are
  // complete enough to work from.
  const RestoreOutcome restored = restore_moved_files(folder());
  EXPECT_EQ(restored.restored.size(), 3u);
  EXPECT_EQ(read("user/Old/c.txt"), "same content");
}

TEST_F(VaultRecoveryTest, MarksRestoredWhatIsBackUnchangedAndNothingElse) {
  ASSERT_EQ(move_approved_duplicates(folder()).moved.size(), 3u);
  // Kept after the move this time, so the map put back lists three "moved" entries whose vault
  // files are already gone.
  keep_records();
  ASSERT_EQ(restore_moved_files(folder()).restored.size(), 3u);
  lose_records_since_kept();
  write("user/y.txt", "changed after its restore");  // no longer the file the scan recorded

  const RecoveryOutcome outcome = recover_review_folder(folder());

  // Two of three: user/y.txt stands at its original path with other content, so its entry stays
  // "moved" and group_002 with it.
  EXPECT_EQ(outcome.restores_recorded, 2);
  const Json entries = map_on_disk()["entries"];
  EXPECT_EQ(entries[0]["status"], "restored");
  EXPECT_TRUE(entries[0]["restored_at"].is_string());
  EXPECT_EQ(entries[1]["status"], "restored");
  EXPECT_EQ(entries[2]["status"], "moved");
  EXPECT_EQ(group_state("group_001")["status"], "restored");
  EXPECT_EQ(group_state("group_002")["status"], "moved");
  EXPECT_EQ(lines_of(RESTORE_RECOVERED_ACTION).size(), 2u);
  EXPECT_EQ(read("user/y.txt"), "changed after its restore");
}

TEST_F(VaultRecoveryTest, MarksPurgedOnlyWhatAPurgeNamedBeforeItsFileWent) {
  ASSERT_EQ(move_approved_duplicates(folder()).moved.size(), 3u);
  keep_records();
  const std::string by_hand = vault_path_of(path("user/y.txt"));
  const Json map = map_on_disk();
  Json group_001_only = map;
  // Entry 2 is user/y.txt. With it out of the map, the purge writes no intent line for that file,
  // and the full map comes back with the kept records.
  group_001_only["entries"].erase(2);  // the purge sees only group_001's files
  write(map_path(), group_001_only.dump(2));
  ASSERT_EQ(purge_moved_vault_files(folder(), PURGE_CONFIRMATION_PHRASE).purged.size(), 2u);
  lose_records_since_kept();
  fs::remove(by_hand);  // gone without a purge

  const RecoveryOutcome outcome = recover_review_folder(folder());

  EXPECT_EQ(outcome.purges_recorded, 2);
  EXPECT_EQ(outcome.restores_recorded, 0);
  const Json entries = map_on_disk()["entries"];
  EXPECT_EQ(entries[0]["status"], "purged");
  EXPECT_TRUE(entries[0]["purged_at"].is_string());
  // A missing vault file alone does not prove a purge: no purge line names this one, and nothing
  // stands at its original path either, so neither mark applies.
  EXPECT_EQ(entries[2]["status"], "moved");
  EXPECT_EQ(group_state("group_001")["status"], "purged");
  EXPECT_EQ(group_state("group_002")["status"], "moved");
  EXPECT_EQ(lines_of(PURGE_RECOVERED_ACTION).size(), 2u);
}

TEST_F(VaultRecoveryTest, AnIntentWhoseFileNeverMovedChangesNothing) {
  const Json report = load_report(folder());
  const Json& group = report["groups"][0];
  // The line a move writes before it touches the file, as if the run had been killed between the
  // two steps.
  log_move_action(folder(), MOVE_INTENT_ACTION, group, group["duplicates"][0],
                  vault_path_of(path("user/b.txt")));
  const std::string map_text = read(map_path());
  const std::string state_text = read(folder() + "/approval_state.json");

  EXPECT_EQ(recover_review_folder(folder()).total(), 0);

  // Comparing the whole texts shows that no entry was added and no group state altered.
  EXPECT_EQ(read(map_path()), map_text);
  EXPECT_EQ(read(folder() + "/approval_state.json"), state_text);
  EXPECT_TRUE(exists("user/b.txt"));
  EXPECT_EQ(group_state("group_001")["status"], "approved");
}
}  // namespace quillmere
