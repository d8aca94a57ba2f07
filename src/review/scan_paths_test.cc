/*
 * Checks which paths a `ScanPaths` accepts and which vault copy it offers for an original. The
 * tests build the report and restore map as JSON in memory and pass them to `ScanPaths::from`, so
 * neither is read from disk; files, folders and links are made in the fixture's tree where the
 * outcome depends on them. The last test covers content of the wrong kind, which must fail while
 * the set is being built.
 */
#include "review/scan_paths.h"

#include <gtest/gtest.h>
#include "foundation/errors.h"
#include "support/temp_tree.h"

namespace quillmere {
class ScanPathsTest : public TempTreeTest {
 protected:
  std::string review_folder() { return make_dir("Quillmere_Review_x"); }
  // The first path becomes the group's actual file and the rest its duplicates. At least one path
  // is needed, since `at(0)` throws on an empty list.
  static Json report(const std::vector<std::string>& paths) {
    Json group = {{"group_id", "group_001"}, {"actual", {{"path", paths.at(0)}}},
                  {"duplicates", Json::array()}};
    for (std::size_t i = 1; i < paths.size(); ++i) {
      group["duplicates"].push_back({{"path", paths[i]}});
    }
    return {{"groups", {group}}};
  }
  static Json entry(const std::string& original, const std::string& vault) {
    return {{"original_path", original}, {"vault_path", vault}, {"status", "moved"}};
  }
};

TEST_F(ScanPathsTest, AllowsTheReviewFolderAndNamedPathsResolved) {
  const std::string real = write("real/a.txt");
  symlink("link", "real");
  const std::string candidate = write("other/lock.docx");
  Json with_candidate = report({path("link/a.txt"), path("x//b.txt")});
  // Only the first candidate names a file; a null record and an empty path are accepted and must
  // not make the build fail.
  with_candidate["cleanup_candidates"] = {{{"record", {{"path", candidate}}}},
                                          {{"record", nullptr}},
                                          {{"record", {{"path", ""}}}}};
  const ScanPaths paths = ScanPaths::from(review_folder(), with_candidate, std::nullopt,
                                          CleanupCandidates::included);
  EXPECT_TRUE(paths.allows(real));  // named through a link: the resolved file is allowed
  EXPECT_TRUE(paths.allows(path("x/b.txt")));  // spelling normalized
  EXPECT_TRUE(paths.allows(candidate));
  EXPECT_TRUE(paths.allows(path("Quillmere_Review_x")));
  EXPECT_TRUE(paths.allows(path("Quillmere_Review_x/03_Quillmere_Vault/f")));
  EXPECT_FALSE(paths.allows(path("real")));         // below an allowed file is not enough
  // A shared name prefix is not containment: `Quillmere_Review_xy` would be a sibling of the
  // review folder.
  EXPECT_FALSE(paths.allows(path("Quillmere_Review_xy")));
  EXPECT_FALSE(ScanPaths::from(path("Quillmere_Review_x"), with_candidate, std::nullopt,
                               CleanupCandidates::left_out)
                   .allows(candidate));
}

TEST_F(ScanPathsTest, ALoopOfLinksNamesNothingAndSpoilsNothingElse) {
  symlink("loop_a", "loop_b");
  symlink("loop_b", "loop_a");
  const std::string file = write("b.txt");
  const ScanPaths paths =
      ScanPaths::from(review_folder(), report({path("loop_a/x"), path("c/../b.txt")}),
                      std::nullopt, CleanupCandidates::included);
  EXPECT_TRUE(paths.allows(file));  // found only by resolving every named path
  // No spelling matches, so the resolved paths decide; `loop_a/x` is not among them because
  // resolving its parent gives nullopt.
  EXPECT_FALSE(paths.allows(path("elsewhere")));
}

TEST_F(ScanPathsTest, VaultReplacementIsTheFirstEntryWithAnExistingCopy) {
  const std::string folder = review_folder();
  const std::string first_copy = path("vault/1/a.txt");  // purged: no longer there
  const std::string second_copy = write("vault/2/a.txt");
  const std::string third_copy = write("vault/3/a.txt");
  // For `u/a.txt` the first entry names another file, the second matches but its copy is gone, and
  // the third matches once `u/./a.txt` is resolved and its copy exists, so it is returned before
  // the fourth is examined. Nothing is written under `u`: originals need not exist to match.
  const Json map = {{"entries",
                     {entry(path("u/b.txt"), write("vault/b.txt")),
                      entry(path("u/a.txt"), first_copy),
                      entry(path("u/./a.txt"), second_copy),
                      entry(path("u/a.txt"), third_copy)}}};
  const ScanPaths paths =
      ScanPaths::from(folder, report({path("u/a.txt")}), map, CleanupCandidates::included);
  EXPECT_EQ(paths.vault_replacement(path("u/a.txt")), second_copy);
  EXPECT_EQ(paths.vault_replacement(path("u/c.txt")), std::nullopt);
  EXPECT_TRUE(paths.allows(third_copy));  // every vault path of the map belongs to the scan
  // Without a map the list of vault places is empty, so the same question finds nothing.
  EXPECT_EQ(ScanPaths::from(folder, report({path("u/a.txt")}), std::nullopt,
                            CleanupCandidates::included)
                .vault_replacement(path("u/a.txt")),
            std::nullopt);
}

TEST_F(ScanPathsTest, ContentOfTheWrongKindIsAFailure) {
  struct Case { const char* name; Json report; std::optional<Json> map; };
  const Case cases[] = {
      {"groups not a list", {{"groups", {{"a", 1}}}}, std::nullopt},
      {"group without actual", {{"groups", {{{"duplicates", Json::array()}}}}}, std::nullopt},
      {"duplicate without path",
       {{"groups", {{{"actual", {{"path", "/a"}}}, {"duplicates", {{{"name", "x"}}}}}}}},
       std::nullopt},
      {"map not an object", report({"/a"}), Json::array()},
      {"entry without original_path", report({"/a"}), Json{{"entries", {{{"vault_path", "/v"}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two specific errors are caught ahead of `Error`, so that neither can pass for the
    // expected kind.
    try {
      ScanPaths::from(review_folder(), c.report, c.map, CleanupCandidates::included);
      ADD_FAILURE() << "no failure";
    } catch (const ValidationError&) {
      ADD_FAILURE() << "a validation error";
    } catch (const NotFoundError&) {
      ADD_FAILURE() << "a not-found error";
    } catch (const Error& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("Unexpected content in ")) << e.what();
    }
  }
  // Missing lists name nothing.
  EXPECT_NO_THROW(ScanPaths::from(review_folder(), {{"groups", nullptr}}, Json{{"note", "x"}},
                                  CleanupCandidates::included));
}
}  // namespace quillmere
