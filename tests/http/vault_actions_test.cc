// The vault actions of the real program: a real scan of real files, then move-approved, restore
// and purge-vault over HTTP, with the disk checked after each step.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "support/file_contents.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
// The keys come back in the object's own iteration order, which action() relies on to check that
// the outcome precedes "state" and "counts". An object sorted by key would put "counts" first.
std::vector<std::string> moved_keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

}  // namespace

class VaultActionsTest : public TempTreeTest {
 protected:
  // The user's files under data/, a server whose home is the test's folder, and a scan of data/.
  void SetUp() override {
    TempTreeTest::SetUp();
    // Two duplicate groups and one loner: the 16-byte report twice, the 13-byte photo three times,
    // and unique.txt. Keeping one file per group leaves 1 + 2 = 3 duplicates to move, and the
    // counts, the byte total and the group numbers expected by the tests below follow from these
    // six files.
    write("data/Downloads/report.pdf", "quarterly report");
    write("data/Desktop/report.pdf", "quarterly report");
    write("data/Downloads/photo.jpg", "holiday photo");
    write("data/Downloads/Old/photo (1).jpg", "holiday photo");
    write("data/Desktop/photo copy.jpg", "holiday photo");
    write("data/Desktop/unique.txt", "only one of these");
    // The server is started here and not in a constructor because its HOME needs root(). Until
    // this line has run, server_ is empty and port() must not be called.
    server_.emplace(EnvironmentChanges{{"HOME", root()}});
    scan_data();
  }
  // A scan of data/ with a review folder of its own, which the actions below work on.
  void scan_data() {
    const HttpAnswer scan =
        http_post(port(), "/api/scan", Json({{"folders", {path("data")}}}).dump());
    // A failed ASSERT leaves only this function. When that happens during SetUp, gtest skips the
    // test body, so no test starts without a scan id.
    ASSERT_EQ(scan.status, 200) << scan.body;
    // Each scan replaces both members, so post(), vault() and map_path() then refer to the newest
    // scan; paths worked out earlier still refer to the old one.
    scan_id_ = scan.json()["scan"]["scan_id"];
    review_folder_ = scan.json()["scan"]["review_folder"];
  }

  int port() const { return server_->port(); }
  HttpAnswer post(const std::string& action, const std::string& body = "{}") {
    return http_post(port(), "/api/scan/" + scan_id_ + "/" + action, body);
  }
  // The answer of a clean-up action, checked to be 200 with the outcome first.
  Json action(const std::string& name, const std::string& outcome_key,
              const std::string& body = "{}") {
    // The checks here are EXPECTs, as a function that returns a value cannot use ASSERT; a test
    // goes on after a wrong status or key order and reports further mismatches too.
    const HttpAnswer answer = post(name, body);
    EXPECT_EQ(answer.status, 200) << answer.body;
    const Json json = answer.json();
    EXPECT_EQ(moved_keys(json), (std::vector<std::string>{outcome_key, "state", "counts"}));
    return json;
  }
  std::string vault() const { return review_folder_ + "/03_Quillmere_Vault"; }
  std::string map_path() const { return review_folder_ + "/05_Restore_Map/restore_map.json"; }
  Json map_on_disk() const { return Json::parse(read(map_path())); }

  std::optional<ServerProcess> server_;
  std::string scan_id_;
  std::string review_folder_;
};

// Follows the three duplicates through move, restore, a second move and purge. The map `before`,
// from absolute path to content, is the reference for every later comparison with the disk.
TEST_F(VaultActionsTest, MoveRestoreMoveAndPurgeAccountForEveryFile) {
  const std::map<std::string, std::string> before = files_under(path("data"));
  ASSERT_EQ(post("approve-confirmed").status, 200);

  const Json moved = action("move-approved", "move");
  // One report and two photos move, while one file of each of the two groups stays in place.
  EXPECT_EQ(moved["move"]["moved_count"], 3);
  EXPECT_EQ(moved["move"]["skipped_count"], 0);
  EXPECT_EQ(moved["counts"]["recovered_files"], 3);
  EXPECT_EQ(moved["counts"]["moved_groups"], 2);
  std::set<std::string> duplicates;
  // Which copies moved is taken from the answer and not assumed. Each must be gone from its
  // original path, and its vault file must hold the bytes recorded for that path before the move.
  for (const Json& entry : moved["move"]["moved"]) {
    duplicates.insert(entry["original_path"].get<std::string>());
    EXPECT_FALSE(exists(entry["original_path"].get<std::string>()));
    EXPECT_EQ(read(entry["vault_path"].get<std::string>()), before.at(entry["original_path"]));
  }
  EXPECT_EQ(files_under(vault()).size(), 3u);

  const Json restored = action("restore", "restore");
  EXPECT_EQ(restored["restore"]["restored_count"], 3);
  EXPECT_EQ(restored["counts"]["restored_groups"], 2);
  // recovered_files goes from 3 back to 0, since it counts files that are in the vault at present
  // and not all that were ever moved.
  EXPECT_EQ(restored["counts"]["recovered_files"], 0);
  EXPECT_EQ(files_under(path("data")), before);  // every file back, content unchanged
  EXPECT_TRUE(files_under(vault()).empty());

  // The files are approved and moved a second time so that the purge has something to delete, and
  // so that the map gets a second round of entries, which the history check at the end needs.
  ASSERT_EQ(post("approve-confirmed").status, 200);
  EXPECT_EQ(action("move-approved", "move")["move"]["moved_count"], 3);

  // The right words in lower case are refused: the phrase is compared with its letter case. The
  // vault must still hold its three files afterwards.
  const HttpAnswer refused = post("purge-vault", R"({"confirmation_phrase": "vcloldzla nlnpi"})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json(), Json({{"error", "invalid_request"},
                                  {"message",
                                   "Type \"VCLOLDZLA NLNPI\" to permanently sweep "
                                   "Vault files."}}));
  EXPECT_EQ(files_under(vault()).size(), 3u);

  const Json purged =
      action("purge-vault", "purge", R"({"confirmation_phrase": "VCLOLDZLA NLNPI"})");
  EXPECT_EQ(purged["purge"]["purged_count"], 3);
  // The purge turns the three files from recovered into cleaned ones. The bytes are two photos of
  // 13 and one report of 16, 42 in all.
  EXPECT_EQ(purged["counts"]["cleaned_files"], 3);
  EXPECT_EQ(purged["counts"]["recovered_files"], 0);
  EXPECT_EQ(purged["counts"]["purged_groups"], 2);
  EXPECT_EQ(purged["counts"]["cleaned_bytes"], 2 * 13 + 16);

  // Every file is at its original path, or was deleted by the purge; never both, never lost.
  std::set<std::string> purged_paths;
  for (const Json& entry : purged["purge"]["purged"]) {
    purged_paths.insert(entry["original_path"].get<std::string>());
  }
  EXPECT_EQ(purged_paths, duplicates);
  const std::map<std::string, std::string> after = files_under(path("data"));
  for (const auto& [file, content] : before) {
    SCOPED_TRACE(file);
    // The two conditions must differ, which makes this an exclusive or. A purged photo gives false
    // and true, a kept one true and false; a file that is in both places or in neither gives equal
    // values and fails.
    EXPECT_NE(after.count(file) == 1, purged_paths.count(file) == 1);
    if (after.count(file)) EXPECT_EQ(after.at(file), content);
  }
  EXPECT_TRUE(files_under(vault()).empty());
  // Only the files go; the vault folder itself outlives the purge.
  EXPECT_TRUE(exists(vault()));
  // The map keeps the history: each duplicate restored once, then purged.
  std::map<std::string, std::vector<std::string>> history;
  // Each move adds entries of its own to the map and does not reuse the old ones. A duplicate
  // moved twice therefore has two entries, in order of the moves: the first ended as restored, the
  // second as purged.
  const Json map = map_on_disk();
  for (const Json& entry : map["entries"]) {
    history[entry["original_path"].get<std::string>()].push_back(
        entry["status"].get<std::string>());
  }
  for (const std::string& duplicate : duplicates) {
    EXPECT_EQ(history[duplicate], (std::vector<std::string>{"restored", "purged"})) << duplicate;
  }
}

// After a normal move, one original path is occupied again and one vault file is deleted, which
// leaves a single file that can be restored. The map is then edited to test what the purge agrees
// to delete.
TEST_F(VaultActionsTest, FilesChangedByHandAreSkippedAndReported) {
  ASSERT_EQ(post("approve-confirmed").status, 200);
  ASSERT_EQ(action("move-approved", "move")["move"]["moved_count"], 3);
  const Json entries = map_on_disk()["entries"];
  // Looks an entry up by the end of its original path. The names used below are those of the moved
  // copies, so the test relies on the scan keeping the report and the photo that lie directly in
  // Downloads.
  auto entry_of = [&](const std::string& name) {
    for (const Json& entry : entries) {
      if (entry["original_path"].get<std::string>().ends_with(name)) return entry;
    }
    return Json();
  };
  const Json report = entry_of("Desktop/report.pdf");
  const Json photo = entry_of("Old/photo (1).jpg");
  const Json copy = entry_of("photo copy.jpg");
  write(report["original_path"].get<std::string>(), "a new report in its place");
  std::filesystem::remove(photo["vault_path"].get<std::string>());  // deleted by hand

  const Json restored = action("restore", "restore");
  EXPECT_EQ(restored["restore"]["restored_count"], 1);
  std::map<std::string, std::string> reasons;
  for (const Json& skip : restored["restore"]["skipped"])
    reasons[skip["original_path"]] = skip["reason"];
  EXPECT_EQ(reasons[report["original_path"]], "original path already exists");
  EXPECT_EQ(reasons[photo["original_path"]], "vault file is missing");
  // Neither report may be lost: the new one is not overwritten, and the old one stays in the
  // vault.
  EXPECT_EQ(read(report["original_path"].get<std::string>()), "a new report in its place");
  EXPECT_EQ(read(report["vault_path"].get<std::string>()), "quarterly report");
  EXPECT_EQ(read(copy["original_path"].get<std::string>()), "holiday photo");
  // Three moved less one restored leaves two. The count follows the map's entries, not the files
  // present in the vault.
  EXPECT_EQ(restored["counts"]["recovered_files"], 2);  // the missing file still counts

  // A vault path pointed outside the vault is never deleted.
  Json map = map_on_disk();
  // The file must really exist, so that its survival shows that the path was refused and not
  // merely that nothing was found there.
  const std::string outside = write("elsewhere/keep.txt", "keep me");
  for (Json& entry : map["entries"]) {
    if (entry["original_path"] == report["original_path"]) entry["vault_path"] = outside;
  }
  // The running server has to take the edited path from disk; the reason checked below shows that
  // it does not work from a map remembered since the restore.
  write(map_path(), json_text(map));
  const Json purged =
      action("purge-vault", "purge", R"({"confirmation_phrase": "VCLOLDZLA NLNPI"})");
  // Nothing qualifies: the report's entry points outside, the photo's vault file is gone, and the
  // copy was already restored.
  EXPECT_EQ(purged["purge"]["purged_count"], 0);
  // Without this, the reason left by the restore would satisfy the photo's check below, as both
  // actions give the same text for it.
  reasons.clear();
  for (const Json& skip : purged["purge"]["skipped"])
    reasons[skip["original_path"]] = skip["reason"];
  EXPECT_EQ(reasons[report["original_path"]], "vault path is outside Quillmere Vault");
  EXPECT_EQ(reasons[photo["original_path"]], "vault file is missing");
  EXPECT_EQ(read(outside), "keep me");
  EXPECT_EQ(read(report["vault_path"].get<std::string>()), "quarterly report");
}

TEST_F(VaultActionsTest, FailuresAreAnsweredByKind) {
  // A restore before any move is a success with zero counts and empty lists, not an error.
  const Json nothing = action("restore", "restore");
  EXPECT_EQ(nothing["restore"], Json({{"restored_count", 0},
                                      {"skipped_count", 0},
                                      {"restored", Json::array()},
                                      {"skipped", Json::array()}}));
  ASSERT_EQ(post("approve-confirmed").status, 200);
  struct Case {
    const char* action;
    const char* body;
    int status;
    Json answer;
  };
  // Each request must be refused with exactly this answer. A missing phrase gets the same message
  // as a wrong one, a trailing blank makes the phrase wrong because it is not trimmed, and a
  // number gets a message about its type.
  const Case cases[] = {
      {"move-approved",
       "not json",
       400,
       {{"error", "invalid_request"}, {"message", "Invalid JSON request body."}}},
      {"purge-vault",
       "{}",
       400,
       {{"error", "invalid_request"},
        {"message", "Type \"VCLOLDZLA NLNPI\" to permanently sweep Vault files."}}},
      {"purge-vault",
       R"({"confirmation_phrase": "VCLOLDZLA NLNPI "})",
       400,
       {{"error", "invalid_request"},
        {"message", "Type \"VCLOLDZLA NLNPI\" to permanently sweep Vault files."}}},
      {"purge-vault",
       R"({"confirmation_phrase": 7})",
       400,
       {{"error", "invalid_request"}, {"message", "confirmation_phrase must be a text."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.body);
    const HttpAnswer answer = post(c.action, c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.json(), c.answer);
  }
  // The groups were approved before the loop, so the unreadable body alone kept move-approved from
  // moving this file.
  EXPECT_TRUE(exists("data/Desktop/report.pdf"));  // nothing moved by the refused move

  // This is valid JSON of the wrong shape: "entries" is an object where the map has a list.
  write(map_path(), R"({"entries": {}})");
  EXPECT_EQ(post("restore").json(),
            Json({{"error", "invalid_request"}, {"message", "Invalid restore_map.json format."}}));
  // The broken map is still in place here, yet the answer names the report, so the missing report
  // is what gets reported first. It is a 500, unlike the 400 for bad requests.
  std::filesystem::remove(review_folder_ + "/01_Reports/quillmere_report.json");
  const HttpAnswer missing = post("move-approved");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.json(), Json({{"error", "action_failed"},
                                  {"message", "Quillmere report not found: " + review_folder_ +
                                                  "/01_Reports/quillmere_report.json"}}));
  // An unknown scan id is answered with the sentence itself under "error", without a separate
  // "message".
  EXPECT_EQ(http_post(port(), "/api/scan/2000-01-01_00-00-00/move-approved", "{}").json(),
            Json({{"error", "Scan not found."}}));
}

// Whatever the action and its answer, it first records what a move cut short had done: the
// files in the vault, the action log naming them, the restore map and approvals as before.
TEST_F(VaultActionsTest, EveryActionFirstRecordsTheMovesOfARunCutShort) {
  const std::pair<std::string, std::string> actions[] = {
      {"approve-group", R"({"group_id": "group_001"})"},
      {"ignore-group", R"({"group_id": "group_001"})"},
      {"approve-groups", R"({"group_ids": ["group_001"]})"},
      {"ignore-groups", R"({"group_ids": ["group_001"]})"},
      {"approve-confirmed", "{}"},
      {"move-approved", "{}"},
      {"restore", "{}"},
      {"purge-vault", R"({"confirmation_phrase": "not the phrase"})"},
  };
  // Each action gets a scan and review folder of its own; the first uses the scan made by SetUp.
  // The list includes a purge with a wrong phrase, as even a refused action must record the moves.
  for (const auto& [name, body] : actions) {
    SCOPED_TRACE(name);
    if (name != actions[0].first) scan_data();
    ASSERT_EQ(post("approve-confirmed").status, 200);
    const std::string state_path = review_folder_ + "/approval_state.json";
    // Both files are saved after the approval and before the move, then written back once the move
    // is done. The disk then looks as if the run had stopped after moving the files but before
    // saving its results.
    const std::string map_before = read(map_path());
    const std::string state_before = read(state_path);
    ASSERT_EQ(action("move-approved", "move")["move"]["moved_count"], 3);
    write(map_path(), map_before);
    write(state_path, state_before);

    post(name, body);

    // One entry per moved file, whichever action ran. The answer of the action itself is ignored.
    EXPECT_EQ(map_on_disk()["entries"].size(), 3u);
    ASSERT_EQ(post("restore").status, 200);  // the files back where the next scan finds them
    // All six files must be back, or the next round's scan would find fewer duplicates and its
    // move would not reach 3.
    EXPECT_EQ(files_under(path("data")).size(), 6u);
  }
}
}  // namespace quillmere
