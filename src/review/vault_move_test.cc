/*
 * Exercises the vault move on real files: a test writes a small tree, builds a report and usually
 * an approval, runs `move_approved_duplicates`, and compares the outcome with the files, the
 * restore map, the group states and the action log. Order matters in the setup, because the report
 * records the files as they stand when it is built; a test that wants a failed check alters files
 * or records between building and moving. Later tests end a run early through a broken record, an
 * unwritable log or a simulated crash, and two restore the moved files to show that the entries
 * suffice.
 */
#include "review/vault_move.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>

#include "detection/file_digest.h"
#include "foundation/errors.h"
#include "foundation/records.h"
#include "review/approvals.h"
#include "review/scan_times.h"
#include "review/vault_checkpoints.h"
#include "review/vault_restore.h"
#include "support/tmpfs_mount.h"
#include "support/vault_fixture.h"

namespace quillmere {
namespace {
// Keeps the order in which the object yields its keys, so a comparison with this list fixes the
// order of the fields and not only their presence.
std::vector<std::string> map_keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Matches only at the start of a line, and the space after the action name keeps an action from
// matching a longer one that begins with it. The count is returned as text, which is why the tests
// compare it with strings such as "13".
std::string line_count_text(const std::vector<std::string>& lines, const std::string& action) {
  std::size_t count = 0;
  for (const std::string& line : lines) count += line.rfind("action=" + action + " ", 0) == 0;
  return std::to_string(count);
}
}  // namespace

class VaultMoveTest : public VaultTest {};

TEST_F(VaultMoveTest, MovesApprovedDuplicatesToTheVaultMirroringTheirPaths) {
  write("user/Downloads/report.pdf", "same");
  const std::string desktop = write("user/Desktop/report (1).pdf", "same");
  const std::string old = write("user/Old/report.pdf", "same");
  write("user/Pictures/a.jpg", "picture");
  const std::string likely = write("user/Pictures/a copy.jpg", "picture");
  const Json report = report_of({{"group_001", "", "user/Downloads/report.pdf", {desktop, old}},
                                 {"group_002", VERY_LIKELY, "user/Pictures/a.jpg", {likely}}});
  write_review_folder(report);
  approve_groups(folder(), {"group_002", "group_001"});

  const MoveOutcome outcome = move_approved_duplicates(folder());

  // Groups in the order they were decided; files in report order.
  ASSERT_EQ(outcome.moved.size(), 3u);
  EXPECT_TRUE(outcome.skipped.empty());
  EXPECT_EQ(outcome.moved[0]["original_path"], likely);
  EXPECT_EQ(outcome.moved[1]["original_path"], desktop);
  EXPECT_EQ(outcome.moved[2]["original_path"], old);
  EXPECT_FALSE(exists(desktop));
  EXPECT_EQ(read(vault_path_of(desktop)), "same");
  EXPECT_EQ(read(vault_path_of(likely, "likely_duplicates")), "picture");

  const Json& entry = outcome.moved[1];
  const Json& recorded = report["groups"][0]["duplicates"][0];
  EXPECT_EQ(map_keys(entry),
            (std::vector<std::string>{"group_id", "classification", "confidence", "original_path",
                                      "vault_path", "actual_path", "size_bytes", "sha256",
                                      "modified_at_at_scan", "moved_at", "restored_at", "status"}));
  EXPECT_EQ(entry["group_id"], "group_001");
  EXPECT_EQ(entry["classification"], "confirmed_duplicate");
  EXPECT_EQ(entry["confidence"], 100);
  EXPECT_EQ(entry["vault_path"], vault_path_of(desktop));
  EXPECT_EQ(entry["actual_path"], path("user/Downloads/report.pdf"));
  EXPECT_EQ(entry["size_bytes"], 4);
  EXPECT_EQ(entry["sha256"], recorded["sha256"]);
  EXPECT_EQ(entry["modified_at_at_scan"], recorded["modified_at"]);
  EXPECT_TRUE(entry["restored_at"].is_null());
  EXPECT_EQ(entry["status"], "moved");

  const Json map = map_on_disk();
  EXPECT_EQ(map["entries"], Json(outcome.moved));
  const Json group = group_state("group_001");
  EXPECT_EQ(map_keys(group),
            (std::vector<std::string>{"status", "approved_at", "approved_duplicate_paths",
                                      "classification", "confidence", "moved_at",
                                      "moved_duplicate_paths"}));
  EXPECT_EQ(group["status"], "moved");
  EXPECT_EQ(group["moved_duplicate_paths"], Json({desktop, old}));
  // Each file is named before it moves, then logged as moved.
  EXPECT_EQ(log_lines().at(2),
            "action=moving_to_vault group_id=group_001 "
            "classification=confirmed_duplicate source=" +
                desktop + " result=" + vault_path_of(desktop));
  // Indexes 0 and 1 hold the two lines of the file of group_002, which moved first, so 2 and 3
  // belong to the first file of group_001.
  EXPECT_EQ(log_lines().at(3),
            "action=moved_to_vault group_id=group_001 "
            "classification=confirmed_duplicate source=" +
                desktop + " result=" + vault_path_of(desktop));
  const Json answer = to_json(outcome);
  EXPECT_EQ(map_keys(answer),
            (std::vector<std::string>{"moved_count", "skipped_count", "moved", "skipped",
                                      "shared"}));
  EXPECT_EQ(answer["moved_count"], 3);
}

// Gives each group one defect, or none, and runs them all in a single move, which also shows that
// a skipped file does not stop the files after it. Group numbers count from 1 while the helpers
// `duplicate`, `copy` and `actual` take positions from 0, so group_008 is position 7.
TEST_F(VaultMoveTest, EachFailedCheckSkipsTheFileWithItsReason) {
  struct Case {
    const char* group_id;
    const char* reason;  // nullptr: the file moves
  };
  const Case cases[] = {
      {"group_001", "classification is not movable: possible_duplicate"},
      {"group_002", "duplicate source is the selected Actual file"},
      {"group_003", "Actual file no longer exists"},
      {"group_004", "source file no longer exists"},
      {"group_005", "source is not a regular file"},
      {"group_006", "source size changed after scan"},
      {"group_007", "scan modified timestamp is invalid"},
      {"group_008", "source modified time changed after scan"},
      {"group_009", "source hash changed after scan"},
      {"group_010", nullptr},  // modified exactly 1.0 second after the recorded time
      {"group_011", nullptr},  // no recorded digest: size and time decide
      {"group_012", "Actual file changed after scan"},  // rewritten, size and time kept
      {"group_013", "Actual file changed after scan"},  // a folder in its place
      {"group_014", "content differs from the Actual"},  // both recorded digests differ
      {"group_015", "content differs from the Actual"},  // the Actual's digest read now
      {"group_016", nullptr},  // the Actual read now holds the same content
  };
  std::vector<FixtureGroup> groups;
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    const std::string id = c.group_id;
    write("user/" + id + "/actual.txt", "content of " + id);
    // From group_014 on, very-likely groups, as if joined through a file the scan never read;
    // the two files of group_014 and group_015 differ.
    const bool differs = id == "group_014" || id == "group_015";
    // Upper case keeps the length equal, so the two files differ in content alone.
    write("user/" + id + "/copy.txt", (differs ? "CONTENT OF " : "content of ") + id);
    groups.push_back({id, id >= "group_014" ? VERY_LIKELY : "", "user/" + id + "/actual.txt",
                      {"user/" + id + "/copy.txt"}});
    ids.push_back(id);
  }
  groups[0].classification = POSSIBLE;
  symlink("user/link_002", "group_002");  // the copy's path leads to the Actual itself
  groups[1].duplicates = {"user/link_002/actual.txt"};
  Json report = report_of(groups);
  auto duplicate = [&](int k) -> Json& { return report["groups"][k]["duplicates"][0]; };
  duplicate(6)["modified_at"] = "yesterday";
  duplicate(10)["sha256"] = nullptr;
  // With no recorded digest for the Actual, the move has to read its content itself: in group_015
  // it differs from the copy, which is refused, and in group_016 it matches, so the copy moves.
  report["groups"][14]["actual"]["sha256"] = nullptr;
  report["groups"][15]["actual"]["sha256"] = nullptr;
  write_review_folder(report);
  approve_groups(folder(), ids);

  auto copy = [&](int k) { return path("user/" + ids[k] + "/copy.txt"); };
  std::filesystem::remove(path("user/group_003/actual.txt"));
  std::filesystem::remove(copy(3));
  std::filesystem::remove(copy(4));
  make_dir(copy(4));
  write(copy(5), "content of group_006 and more");
  // Two seconds is beyond the accepted difference, while group_010 below tests a difference of
  // exactly 1.0 second, which still passes.
  set_modified(copy(7), modified_of(copy(7)) + 2.0);
  const double kept = modified_of(copy(8));
  write(copy(8), "CONTENT OF group_009");  // same size, time set back
  set_modified(copy(8), kept);
  set_modified(copy(9),
               *parse_scan_timestamp(duplicate(9)["modified_at"].get<std::string>()) + 1.0);
  const double kept_11 = modified_of(copy(10));
  write(copy(10), "CONTENT OF group_011");
  set_modified(copy(10), kept_11);
  auto actual = [&](int k) { return path("user/" + ids[k] + "/actual.txt"); };
  const double kept_12 = modified_of(actual(11));
  // Again 20 bytes long and with the time put back, so only hashing the Actual anew reveals the
  // change.
  write(actual(11), "CONTENT OF group_012");
  set_modified(actual(11), kept_12);
  std::filesystem::remove(actual(12));
  make_dir(actual(12));

  const MoveOutcome outcome = move_approved_duplicates(folder());

  std::map<std::string, std::string> reasons;
  for (const Json& skip : outcome.skipped) {
    EXPECT_EQ(map_keys(skip), (std::vector<std::string>{"group_id", "source_path", "reason"}));
    reasons[skip["group_id"]] = skip["reason"];
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group_id);
    if (c.reason) {
      EXPECT_EQ(reasons[c.group_id], c.reason);
      EXPECT_EQ(group_state(c.group_id)["status"], "approved");  // tried again next time
    } else {
      EXPECT_EQ(reasons.count(c.group_id), 0u);
      EXPECT_EQ(group_state(c.group_id)["status"], "moved");
    }
  }
  // Of the 16 cases, groups 010, 011 and 016 move, which leaves 13 skips.
  EXPECT_EQ(outcome.moved.size(), 3u);
  EXPECT_TRUE(exists(copy(7)));
  EXPECT_TRUE(exists(copy(8)));
  EXPECT_EQ(line_count_text(log_lines(), "move_skipped"), "13");
  // Each group so far left one line, since a file refused by validation gets no intent line; index
  // 5 is therefore group_006.
  EXPECT_EQ(log_lines().at(5),
            "action=move_skipped group_id=group_006 "
            "classification=confirmed_duplicate source=" +
                copy(5) + " result=source size changed after scan");
}

TEST_F(VaultMoveTest, OnlyPathsRecordedAtApprovalAreConsidered) {
  make_group("group_001", "user/a.txt", {"user/b.txt", "user/c.txt"});
  approve_group(folder(), "group_001");
  // Narrows the approved list by hand after the approval, so b.txt is in the report group but not
  // in the recorded list.
  Json state = state_on_disk();
  state["groups"]["group_001"]["approved_duplicate_paths"] = Json::array({path("user/c.txt")});
  write(folder() + "/approval_state.json", json_text(state));

  const MoveOutcome outcome = move_approved_duplicates(folder());
  ASSERT_EQ(outcome.moved.size(), 1u);
  EXPECT_EQ(outcome.moved[0]["original_path"], path("user/c.txt"));
  EXPECT_TRUE(outcome.skipped.empty());
  EXPECT_TRUE(exists("user/b.txt"));
  EXPECT_EQ(line_count_text(log_lines(), "moved_to_vault"), "1");
  // These are the intent and the moved line of c.txt: a file that was not approved is passed over
  // without a skip record or a log line.
  EXPECT_EQ(log_lines().size(), 2u);
}

TEST_F(VaultMoveTest, ATakenVaultNameIsNeverOverwritten) {
  write("user/a/report.pdf", "same");
  const std::string first = write("user/b/report (1).pdf", "same");
  const std::string second = write("user/c/report (1).pdf", "same");
  write_groups({{"group_001", "", "user/a/report.pdf", {first, second}}});
  write(vault_path_of(first), "already in the vault");
  // A dangling link counts as free for the name test, but the rename still refuses it.
  write(vault_path_of(second), "also there");
  // The link stands on the first numbered name for the second file. The plain name is taken, the
  // name test offers 001, the rename refuses it, and the move goes on to 002.
  const std::string link =
      symlink(vault_path_of(path("user/c/report (1)__quillmere_001.pdf")), "nowhere");
  approve_group(folder(), "group_001");

  const MoveOutcome outcome = move_approved_duplicates(folder());

  ASSERT_EQ(outcome.moved.size(), 2u);
  EXPECT_EQ(outcome.moved[0]["vault_path"],
            vault_path_of(path("user/b/report (1)__quillmere_001.pdf")));
  EXPECT_EQ(outcome.moved[1]["vault_path"],
            vault_path_of(path("user/c/report (1)__quillmere_002.pdf")));
  EXPECT_EQ(read(vault_path_of(first)), "already in the vault");
  EXPECT_EQ(read(vault_path_of(second)), "also there");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// The first run marks the group "moved", and only "approved" groups are considered, so the second
// run has no file to judge and reports neither moves nor skips.
TEST_F(VaultMoveTest, ASecondRunFindsNothingToMoveAndKeepsTheMap) {
  make_group("group_001", "user/a.txt", {"user/b.txt"});
  approve_group(folder(), "group_001");
  ASSERT_EQ(move_approved_duplicates(folder()).moved.size(), 1u);
  const Json before = map_on_disk();

  const MoveOutcome again = move_approved_duplicates(folder());
  EXPECT_EQ(to_json(again)["moved_count"], 0);
  EXPECT_EQ(to_json(again)["skipped_count"], 0);
  EXPECT_EQ(map_on_disk(), before);
}

// No group is approved here, so the new map comes from the unconditional write at the end of the
// run.
TEST_F(VaultMoveTest, AMissingOrMisshapenMapIsWrittenAfreshEvenWhenNothingMoves) {
  for (const char* content : {"", "[1, 2]", "{\"entries\": {}}"}) {
    SCOPED_TRACE(content);
    make_group("group_001", "user/a.txt", {"user/b.txt"});
    if (*content) {
      write(map_path(), content);
    } else {
      std::filesystem::remove_all(folder() + "/05_Restore_Map");
    }
    EXPECT_EQ(move_approved_duplicates(folder()).moved.size(), 0u);
    EXPECT_EQ(map_on_disk(), Json({{"scan_id", "2024-05-01_10-20-30"},
                                   {"entries", Json::array()},
                                   {"note",
                                    "Every Quillmere Vault move is recorded here for "
                                    "restore."}}));
  }
}

TEST_F(VaultMoveTest, ARunThatEndsEarlyKeepsEveryMovedFileRecorded) {
  write("user/a.txt", "same");
  const std::string good = write("user/b.txt", "same");
  const std::string bad = write("user/c.txt", "same");
  Json report = report_of({{"group_001", "", "user/a.txt", {good, bad}}});
  // The second record fails only after the first file has moved: its missing size makes the
  // validation throw, so the run ends in the middle of the group.
  report["groups"][0]["duplicates"][1].erase("size_bytes");
  write_review_folder(report);
  approve_group(folder(), "group_001");

  EXPECT_THROW(move_approved_duplicates(folder()), Error);

  const Json entries = map_on_disk()["entries"];
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["original_path"], good);
  EXPECT_EQ(read(vault_path_of(good)), "same");
  // The group counts as moved although one file stayed, and its list names just the file that is
  // in the vault.
  EXPECT_EQ(group_state("group_001")["status"], "moved");
  EXPECT_EQ(group_state("group_001")["moved_duplicate_paths"], Json::array({good}));
  EXPECT_EQ(line_count_text(log_lines(), "moved_to_vault"), "1");
  EXPECT_TRUE(exists(bad));
  // The entry is all a restore needs.
  EXPECT_EQ(restore_moved_files(folder()).restored.size(), 1u);
  EXPECT_EQ(read(good), "same");
}

TEST_F(VaultMoveTest, AFileWhoseMoveCannotBeLoggedStaysWhereItIs) {
  make_group("group_001", "user/a.txt", {"user/b.txt"});
  approve_group(folder(), "group_001");
  // A folder under the log's name makes the append fail. The intent line is written before the
  // rename, so the error ends the run with the file still in place.
  make_dir(folder() + "/04_Logs/actions_log.txt");  // no line can be appended

  EXPECT_THROW(move_approved_duplicates(folder()), FileSystemError);

  EXPECT_EQ(read("user/b.txt"), "same content");
  EXPECT_FALSE(exists(vault_path_of(path("user/b.txt"))));
  EXPECT_TRUE(map_on_disk()["entries"].empty());
}

TEST_F(VaultMoveTest, ACrashLosesAtMostTheLastCheckpointWindow) {
  std::vector<std::string> duplicates;
  for (int k = 0; k < 300; ++k) duplicates.push_back("user/copies/" + std::to_string(k) + ".txt");
  make_group("group_001", "user/a.txt", duplicates);
  approve_group(folder(), "group_001");

  // The crash has to happen in a child process, because `_exit` skips the handler and the final
  // write of the move, leaving on disk only the map a checkpoint wrote. The hook is set in the
  // child alone, so later tests in the parent do not see it.
  const pid_t child = ::fork();
  if (child == 0) {
    int moved = 0;
    set_after_each_move_for_testing([&] {
      // The child reaches exit code 0 only here; a run that finishes or throws falls through to 1,
      // so the parent can tell that the 250th move really happened.
      if (++moved == 250) ::_exit(0);  // ends like a crash: nothing after this runs
    });
    try {
      move_approved_duplicates(folder());
    } catch (...) {
    }
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Every file is either where it was or in the vault, never both, never neither; each file in
  // the vault is named in the log, and the map misses at most the last window.
  const Json entries = map_on_disk()["entries"];
  // If the 200th change triggers the write, the map holds 200 entries and the 50 later moves are
  // known only from the log.
  EXPECT_GE(entries.size(), static_cast<std::size_t>(CHECKPOINT_ENTRIES));
  int in_vault = 0;
  for (const std::string& duplicate : duplicates) {
    const bool here = exists(duplicate), there = exists(vault_path_of(path(duplicate)));
    EXPECT_NE(here, there) << duplicate;
    in_vault += there;
  }
  EXPECT_EQ(in_vault, 250);
  EXPECT_EQ(line_count_text(log_lines(), "moved_to_vault"), "250");
  // An entry is added after its file was renamed, so an entry on disk implies a file in the vault.
  for (const Json& entry : entries) EXPECT_TRUE(exists(entry["vault_path"].get<std::string>()));
}

TEST_F(VaultMoveTest, MovesAndRestoresAcrossVolumes) {
  const std::string user = make_dir("user");
  // The tmpfs covers the user folder, so its files and the vault lie on different file systems,
  // where a plain rename cannot work. Files are written inside the callback because the mount
  // hides what the folder held before. Findings are returned as one text and compared after the
  // callback ends.
  auto seen = run_with_tmpfs(user, 1 << 20, [&] {
    write("user/a.txt", "same content");
    write("user/b.txt", "same content");
    // The half second shows whether the move keeps fractions of a second; `std::to_string` prints
    // six decimals, hence 1714551630.500000 below.
    set_modified(path("user/b.txt"), 1714551630.5);
    write_groups({{"group_001", "", "user/a.txt", {"user/b.txt"}}});
    approve_group(folder(), "group_001");
    const MoveOutcome moved = move_approved_duplicates(folder());
    std::string text = "moved=" + std::to_string(moved.moved.size()) +
                       " source_left=" + std::to_string(exists("user/b.txt")) +
                       " vault=" + read(vault_path_of(path("user/b.txt"))) +
                       " time=" + std::to_string(modified_of(vault_path_of(path("user/b.txt"))));
    const RestoreOutcome restored = restore_moved_files(folder());
    text += " restored=" + std::to_string(restored.restored.size()) +
            " back=" + read("user/b.txt") +
            " vault_left=" + std::to_string(exists(vault_path_of(path("user/b.txt"))));
    return text;
  });
  if (!seen) GTEST_SKIP() << "no private mount namespace with tmpfs here";
  EXPECT_EQ(*seen,
            "moved=1 source_left=0 vault=same content time=1714551630.500000 "
            "restored=1 back=same content vault_left=0");
}

}  // namespace quillmere
