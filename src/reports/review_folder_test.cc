/*
 * Checks the review folder tree against a real temporary directory: which folders are created and
 * under which keys, what happens when a file is in the way, and how a free root name is claimed.
 * Paths given to the fixture's helpers are relative to that directory, while the functions under
 * test receive the full path from path(). The last test needs no disk and covers only the mapping
 * from classification to vault folder.
 */
#include "reports/review_folder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "support/temp_tree.h"

namespace quillmere {
class ReviewFolderLayoutTest : public TempTreeTest {
 protected:
  // stat follows links, so a link to a directory counts as a folder here; a missing path gives
  // false.
  bool is_folder(const std::string& relative) const {
    struct stat info {};
    return ::stat(path(relative).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
};

TEST_F(ReviewFolderLayoutTest, CreatesTheTenFoldersWithTheirParents) {
  const ReviewFolders folders = create_review_structure(path("missing/parent/Quillmere_Review_x"));
  std::vector<std::pair<std::string, std::string>> expected;
  // Each text is split at its first '=' into key and relative folder. "logs=04_Logs" gives the key
  // "logs" and a folder ending in "/04_Logs"; "review_root=" has nothing after the sign and stands
  // for the root itself.
  for (const char* key_and_folder : {"review_root=", "reports=01_Reports", "actual=02_Actual",
                                     "actual_aliases=02_Actual/aliases_to_kept_files",
                                     "vault=03_Quillmere_Vault",
                                     "vault_confirmed=03_Quillmere_Vault/confirmed_duplicates",
                                     "vault_likely=03_Quillmere_Vault/likely_duplicates",
                                     "vault_possible=03_Quillmere_Vault/possible_duplicates",
                                     "logs=04_Logs", "restore_map=05_Restore_Map"}) {
    const std::string text = key_and_folder;
    const std::string key = text.substr(0, text.find('='));
    const std::string relative = text.substr(text.find('=') + 1);
    const std::string folder = "missing/parent/Quillmere_Review_x" + (relative.empty() ? "" : "/" + relative);
    expected.emplace_back(key, path(folder));
    EXPECT_TRUE(is_folder(folder)) << folder;
  }
  // Compares order as well as content, so reordering entries() fails here.
  EXPECT_EQ(folders.entries(), expected);

  // A second run over a finished tree must neither throw nor touch the files already in it.
  write("missing/parent/Quillmere_Review_x/04_Logs/scan_log.txt", "kept");
  EXPECT_NO_THROW(create_review_structure(path("missing/parent/Quillmere_Review_x")));
  EXPECT_EQ(read("missing/parent/Quillmere_Review_x/04_Logs/scan_log.txt"), "kept");
}

// The vault comes after the Actual folders in entries(), so those exist already when the file in
// the vault's place stops the loop.
TEST_F(ReviewFolderLayoutTest, AFileWhereAFolderBelongsIsAnError) {
  write("review/03_Quillmere_Vault", "not a folder");
  EXPECT_THROW(create_review_structure(path("review")), FileSystemError);
  EXPECT_TRUE(is_folder("review/02_Actual/aliases_to_kept_files"));  // created before it stays
}

TEST_F(ReviewFolderLayoutTest, ClaimsTheFirstFreeNumberedName) {
  EXPECT_EQ(create_unique_review_folder(path("out/root"), "Quillmere_Review_t"),
            path("out/root/Quillmere_Review_t"));
  // With the plain name claimed above, _001 a file and _002 a dangling link, the next free name is
  // _003. A check that followed links would wrongly see _002 as free.
  write("out/root/Quillmere_Review_t_001", "a file takes the name as well");
  symlink("out/root/Quillmere_Review_t_002", "nowhere");  // and so does a dangling link
  EXPECT_EQ(create_unique_review_folder(path("out/root"), "Quillmere_Review_t"),
            path("out/root/Quillmere_Review_t_003"));
  EXPECT_TRUE(is_folder("out/root/Quillmere_Review_t_003"));
  EXPECT_EQ(create_unique_review_folder(path("out/root"), "Quillmere_Review_t"),
            path("out/root/Quillmere_Review_t_004"));
}

TEST_F(ReviewFolderLayoutTest, FailsWhenAllNumberedNamesAreTaken) {
  make_dir("full/r");
  // Together with "full/r" this takes all 1000 candidates.
  for (int number = 1; number <= 999; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "full/r_%03d", number);
    make_dir(name);
  }
  try {
    create_unique_review_folder(path("full"), "r");
    FAIL() << "no free name was left";
  } catch (const FileSystemError&) {
    FAIL() << "thrown as a file-system failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), "Could not create a unique path near " + path("full/r"));
  }
  // A plain file as the parent is a file-system failure, not a shortage of names.
  write("blocked", "");
  EXPECT_THROW(create_unique_review_folder(path("blocked"), "r"), FileSystemError);
}

TEST_F(ReviewFolderLayoutTest, VaultFoldersOfClassifications) {
  EXPECT_EQ(vault_dir_for("confirmed_duplicate"), "confirmed_duplicates");
  EXPECT_EQ(vault_dir_for("very_likely_duplicate"), "likely_duplicates");
  EXPECT_EQ(vault_dir_for("possible_duplicate"), "");
}
}  // namespace quillmere
