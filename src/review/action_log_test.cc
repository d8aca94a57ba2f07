/*
 * Checks the text that the three log functions append to 04_Logs/actions_log.txt under a temporary
 * root. Each test writes through them, reads the whole file back with log_text() and matches it
 * against a regular expression, because the time stamp differs from run to run. regex_match has to
 * cover the entire text, so a missing, extra or reordered line fails as well.
 */
#include "review/action_log.h"

#include <filesystem>
#include <regex>
#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
class ActionLogTest : public TempTreeTest {
 protected:
  std::string log_text() { return read("04_Logs/actions_log.txt"); }
};

const Json ENTRY = {{"group_id", "group_003"},
                    {"original_path", "/Users/me/Downloads/photo 2.jpg"},
                    {"vault_path", "/r/03_Quillmere_Vault/confirmed_duplicates/Users/me/Downloads/photo 2.jpg"}};
// Matches 2024-05-01T10:20:30+02:00 but not the same time ending in +0200.
const char* const LOCAL_TIME = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)";  // colon in the offset
}  // namespace

TEST_F(ActionLogTest, EachOperationAppendsOneLineOfItsOwnShape) {
  // A line already in the file, with its offset in another form, must come through unchanged: the
  // functions append and never rewrite.
  write("04_Logs/actions_log.txt", "2024-05-01T10:20:30+0200 level=INFO event=scan_started\n");
  log_move_action(root(), "moved_to_vault",
                  Json{{"group_id", "group_003"}, {"classification", "confirmed_duplicate"}},
                  Json{{"path", "/Users/me/Downloads/photo 2.jpg"}}, "/r/vault/photo 2.jpg");
  // Restore and purge both log vault_path as the source; original_path follows as "target" for a
  // restore and as "original" for a purge.
  log_restore_action(root(), "restore_skipped", ENTRY, "original path already exists");
  log_purge_action(root(), "purged_from_vault", ENTRY, "permanently removed");
  const std::string expected = std::string("2024-05-01T10:20:30\\+0200 level=INFO event=scan_started\n") +
      LOCAL_TIME + " action=moved_to_vault group_id=group_003 classification=confirmed_duplicate "
             "source=/Users/me/Downloads/photo 2.jpg result=/r/vault/photo 2.jpg\n" +
      LOCAL_TIME + " action=restore_skipped group_id=group_003 "
             "source=/r/03_Quillmere_Vault/confirmed_duplicates/Users/me/Downloads/photo 2.jpg "
             "target=/Users/me/Downloads/photo 2.jpg result=original path already exists\n" +
      LOCAL_TIME + " action=purged_from_vault group_id=group_003 "
             "source=/r/03_Quillmere_Vault/confirmed_duplicates/Users/me/Downloads/photo 2.jpg "
             "original=/Users/me/Downloads/photo 2.jpg result=permanently removed\n";
  EXPECT_TRUE(std::regex_match(log_text(), std::regex(expected))) << log_text();
}

TEST_F(ActionLogTest, RecreatesTheLogsFolderAndFailsWhenTheLineCannotBeWritten) {
  // A numeric id is written as plain 5, and each path the entry lacks as None.
  log_restore_action(root(), "restored_from_vault", Json{{"group_id", 5}}, "done");
  EXPECT_TRUE(std::regex_match(log_text(), std::regex(std::string(LOCAL_TIME) +
      " action=restored_from_vault group_id=5 source=None target=None result=done\n")));
  // The call above left a regular file here, which must go before a folder can take its name.
  std::filesystem::remove_all(path("04_Logs"));
  make_dir("04_Logs/actions_log.txt");  // a folder where the file belongs
  EXPECT_THROW(log_purge_action(root(), "purge_skipped", ENTRY, "vault file is missing"), FileSystemError);
}

TEST_F(ActionLogTest, ANameWithALineFeedStaysOnItsOwnLine) {
  // Written raw, the text after the line feed would read as a second record.
  const Json entry = {{"group_id", "group_001"},
                      {"original_path", "/d/x\n2024-05-01T10:20:30+02:00 action=restored_from_vault"},
                      {"vault_path", "/v/x\r\x1b[2K"}};
  log_restore_action(root(), "restore_skipped", entry, "original path already exists");
  // In the raw strings \\n matches a backslash and an n, so the control characters must appear as
  // visible escapes. Only the last, ordinary string holds a real line feed.
  EXPECT_TRUE(std::regex_match(log_text(), std::regex(std::string(LOCAL_TIME) +
      R"( action=restore_skipped group_id=group_001 source=/v/x\\r\\x1b\[2K )"
      R"(target=/d/x\\n2024-05-01T10:20:30\+02:00 action=restored_from_vault )"
      "result=original path already exists\n"))) << log_text();
}
}  // namespace quillmere
