/*
 * Checks the path helpers in two ways. Functions that work on spelling alone run through tables of
 * literal cases, while those that look at the disk run on a temporary tree that each test fills
 * itself. Expected failures pass through error_of, which turns an Error into its message so that
 * the exact text can be compared. Changes to HOME or the working directory are held by scope
 * objects, so they end with the test that made them.
 */
#include "foundation/paths.h"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <cstring>

#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "support/as_nobody.h"
#include "support/scoped_env.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
// Runs the test body in `dir` and returns to the previous working directory afterwards.
class WorkingDirScope {
 public:
  // The initializer saves the old directory before the body changes it. getcwd with a null buffer
  // allocates one of the needed size, which the destructor has to free.
  explicit WorkingDirScope(const std::string& dir) : previous_(getcwd(nullptr, 0)) {
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  // As a local of the test body this is destroyed before the fixture, so the process has already
  // left the temporary tree when the fixture is torn down.
  ~WorkingDirScope() {
    EXPECT_EQ(chdir(previous_), 0);
    std::free(previous_);
  }

 private:
  // Buffer allocated by getcwd and owned by this object; it is released with std::free, not
  // delete.
  char* previous_;
};

// Gives a fixed text when nothing is thrown, so a missing error shows up as an ordinary text
// mismatch. Exceptions that are not an Error pass through and fail the test.
std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}
}  // namespace

// In each row stem plus suffix spell the name again. Only the last dot can split: "a.tar.gz" gives
// "a.tar" and ".gz", and "a..b" gives "a." and ".b".
TEST(PathsTest, SuffixAndStem) {
  struct Case { const char* name; const char* suffix; const char* stem; };
  const Case cases[] = {{"report.pdf", ".pdf", "report"},
                        {"a.tar.gz", ".gz", "a.tar"},
                        {".bashrc", "", ".bashrc"},  // a leading dot starts no suffix
                        {"file.", "", "file."},      // nor does a trailing one
                        {"...", "", "..."},
                        {"a..b", ".b", "a."},
                        {"photo.JPG", ".JPG", "photo"},
                        {"README", "", "README"},
                        {"", "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path_suffix(c.name), c.suffix);
    EXPECT_EQ(path_stem(c.name), c.stem);
  }
}

// All three functions get the raw spelling, so name and parent must cope with paths that were
// never normalized: "//Users///me/./Downloads/" still yields "Downloads" and "/Users/me". The
// empty path normalizes to "." and yet has an empty name.
TEST(PathsTest, SpellingNameAndParent) {
  struct Case { const char* path; const char* normalized; const char* name; const char* parent; };
  const Case cases[] = {
      {"/Users/me/Downloads/report.pdf", "/Users/me/Downloads/report.pdf", "report.pdf",
       "/Users/me/Downloads"},
      {"//Users///me/./Downloads/", "/Users/me/Downloads", "Downloads", "/Users/me"},
      {"/a/../b", "/a/../b", "b", "/a/.."},  // ".." is kept until resolving
      {"/a", "/a", "a", "/"},
      {"/", "/", "", "/"},
      {"///", "/", "", "/"},
      {"a/b/", "a/b", "b", "a"},
      {"a", "a", "a", "."},
      {"./a", "a", "a", "."},
      {"", ".", "", "."},
      {"/a/b/..", "/a/b/..", "..", "/a/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(normalize_path_text(c.path), c.normalized);
    EXPECT_EQ(path_name(c.path), c.name);
    EXPECT_EQ(path_parent(c.path), c.parent);
  }
}

// A folder's trailing slash is not doubled, the name may hold several components, and an empty
// name gives back the folder without adding a slash.
TEST(PathsTest, JoinsOneMoreComponent) {
  struct Case { const char* folder; const char* name; const char* joined; };
  const Case cases[] = {{"/Users/me", "Downloads", "/Users/me/Downloads"},
                        {"/", "System", "/System"},
                        {"/review/", "05_Restore_Map/restore_map.json",
                         "/review/05_Restore_Map/restore_map.json"},
                        {"/a", "/b", "/b"},  // an absolute name replaces the folder
                        {"/a", "", "/a"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
    EXPECT_EQ(join_path(c.folder, c.name), c.joined);
  }
}

TEST(PathsTest, ExpandsTheHomeFolderOfTheFirstComponent) {
  // The trailing slash is deliberate: the expected "/home/me" and "/home/me/Downloads" hold only
  // if the expanded result is normalized.
  ScopedEnv home("HOME", "/home/me/");
  // Taken from the password database because root's home folder differs between systems.
  const std::string root_home = getpwuid(0)->pw_dir;
  struct Case { const char* path; std::string expanded; };
  const Case cases[] = {
      {"~", "/home/me"},
      {"~/Downloads", "/home/me/Downloads"},
      {"~root/x", root_home + "/x"},
      {" ~/x", " ~/x"},  // only a leading "~" counts
      {"a/~", "a/~"},
      {"/abs/~x", "/abs/~x"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(expand_user(c.path), c.expanded);
  }
  // The message names the first component only; the "/x" after it must not appear.
  EXPECT_EQ(error_of([] { expand_user("~no_such_user_quillmere/x"); }),
            "Could not determine the home folder of '~no_such_user_quillmere'.");
}

TEST(PathsTest, HomeFallsBackToThePasswordDatabase) {
  ScopedEnv home("HOME", nullptr);
  // The expected text is normalized as well, since the database entry may end in a slash: a home
  // of "/" would otherwise give "//x".
  EXPECT_EQ(expand_user("~/x"), normalize_path_text(std::string(getpwuid(getuid())->pw_dir) + "/x"));
}

// Both functions run on the same rows and must agree. "/a/bc" starts with the text "/a/b" but has
// a different second component, so a plain prefix comparison would wrongly accept it.
TEST(PathsTest, InsideComparesWholeComponentsInExactCase) {
  struct Case { const char* path; const char* folder; bool inside; };
  const Case cases[] = {{"/a/b", "/a/b", true},  // equal counts as inside
                        {"/a/b/c", "/a/b", true},
                        {"/a/bc", "/a/b", false},
                        {"/a", "/a/b", false},
                        {"/Users/Me", "/users/me", false},
                        {"/anything", "/", true},
                        {"/", "/", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + c.folder);
    EXPECT_EQ(is_inside_resolved(c.path, c.folder), c.inside);
    EXPECT_EQ(path_is_relative_to(c.path, c.folder), c.inside);
  }
}

class ResolvePathTest : public TempTreeTest {};

// The expected values are built with path(), so they match only while the root of the temporary
// tree is itself free of links.
TEST_F(ResolvePathTest, ReplacesLinksComponentByComponent) {
  make_dir("real/sub");
  write("real/sub/file.txt", "x");
  symlink("to_sub", "real/sub");                  // relative target
  symlink("to_real_abs", path("real"));           // absolute target
  symlink("chain", "to_sub");                     // a link to a link
  symlink("real/up", "../real");                  // a target that climbs
  symlink("dangling", "nowhere/target");
  // Two rows worth tracing: "to_sub/../other" becomes real/sub, then real, then real/other, where
  // collapsing the text first would give "other". "to_sub/missing/../../sub" goes
  // real/sub/missing, real/sub, real, real/sub, so ".." also removes a component that does not
  // exist.
  struct Case { const char* path; std::string resolved; };
  const Case cases[] = {
      {"real/sub/file.txt", path("real/sub/file.txt")},
      {"to_sub/file.txt", path("real/sub/file.txt")},
      {"to_real_abs/sub", path("real/sub")},
      {"chain/file.txt", path("real/sub/file.txt")},
      {"real/up/up/sub", path("real/sub")},
      // ".." removes the component before it once that has been resolved
      {"to_sub/../other", path("real/other")},
      {"real/./sub//file.txt/", path("real/sub/file.txt")},
      // components that do not exist are kept as written
      {"missing/deeper/file", path("missing/deeper/file")},
      {"missing/../real", path("real")},
      {"real/sub/file.txt/beyond", path("real/sub/file.txt/beyond")},
      {"dangling", path("nowhere/target")},
      {"to_sub/missing/../../sub", path("real/sub")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(resolve_path(path(c.path)), c.resolved);
  }
  EXPECT_EQ(resolve_path("/"), "/");
  // Climbing above the root stays at the root.
  EXPECT_EQ(resolve_path("/.."), "/");
}

TEST_F(ResolvePathTest, MakesRelativePathsAbsoluteAgainstTheWorkingDirectory) {
  make_dir("real/sub");
  symlink("to_sub", "real/sub");
  // From inside "real", "../to_sub" climbs to the root of the tree and follows the link back down
  // to real/sub. The empty path means the working directory, just as "." does.
  WorkingDirScope in(path("real"));
  EXPECT_EQ(resolve_path("sub/x"), path("real/sub/x"));
  EXPECT_EQ(resolve_path("../to_sub"), path("real/sub"));
  EXPECT_EQ(resolve_path(""), path("real"));
  EXPECT_EQ(resolve_path("."), path("real"));
}

TEST_F(ResolvePathTest, ALinkLoopIsAnError) {
  symlink("a", "b");
  symlink("b", "a");
  symlink("self", "self");
  symlink("via", "a/inner");
  // Number and wording of the error are asked from the system, because both vary between
  // platforms.
  const std::string loop = std::strerror(ELOOP);
  const std::string errno_text = "[Errno " + std::to_string(ELOOP) + "] ";
  // The loop is met at "a", but the message keeps the components still to come, here "x".
  EXPECT_EQ(error_of([&] { resolve_path(path("a/x")); }),
            errno_text + loop + ": '" + path("a/x") + "'");
  // The ".." removes "y" from the reported path, yet the loop at "a" remains an error.
  EXPECT_EQ(error_of([&] { resolve_path(path("a/y/..")); }),  // ".." shortens the message only
            errno_text + loop + ": '" + path("a") + "'");
  EXPECT_EQ(error_of([&] { resolve_path(path("self")); }),
            errno_text + loop + ": '" + path("self") + "'");
  // "via" is replaced by its target before the loop is met, so the message names "a/inner" and not
  // the path that was passed in.
  EXPECT_EQ(error_of([&] { resolve_path(path("via")); }),
            errno_text + loop + ": '" + path("a/inner") + "'");
}

TEST_F(ResolvePathTest, ReusesALinkMetTwice) {
  make_dir("real");
  symlink("link", "real");
  // A link met again after it has been fully resolved is no loop. Each "link/.." goes to real and
  // back to the root of the tree, and the third "link" leads to real/x.
  EXPECT_EQ(resolve_path(path("link/../link/../link/x")), path("real/x"));
}

TEST_F(ResolvePathTest, InsideTheTargetOfALinkNotTheFolderHoldingIt) {
  make_dir("target");
  symlink("holder/link", path("target"));
  // The arguments are unresolved here, so the function has to resolve them: holder/link/file
  // becomes target/file, which lies in "target" and no longer in "holder". The file itself need
  // not exist.
  EXPECT_TRUE(path_is_relative_to(path("holder/link/file"), path("target")));
  EXPECT_FALSE(path_is_relative_to(path("holder/link/file"), path("holder")));
  EXPECT_TRUE(path_is_relative_to(path("holder/link"), path("target")));
}

class PathExistsTest : public TempTreeTest {};

TEST_F(PathExistsTest, FollowsLinksAndReportsOnlyMissingThingsAsAbsent) {
  write("file.txt", "x");
  make_dir("folder");
  symlink("good_link", "file.txt");
  symlink("dangling", "missing");
  symlink("loop", "loop");
  // The false rows cover the three kinds of absence: ENOENT for a missing name or link target,
  // ENOTDIR below a regular file, and ELOOP for a link to itself.
  struct Case { const char* path; bool exists; };
  const Case cases[] = {{"file.txt", true},        {"folder", true},
                        {"good_link", true},       {"missing", false},
                        {"missing/deeper", false}, {"file.txt/beyond", false},  // not a folder
                        {"dangling", false},       {"loop", false},
                        {"loop/x", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_exists(path(c.path)), c.exists);
  }
}

TEST_F(PathExistsTest, AnyOtherFailureIsAnError) {
  make_dir("locked");
  // Without search permission on the folder, looking up a name in it fails with EACCES before
  // anyone can tell whether the name exists. That must not be reported as absent.
  ASSERT_EQ(chmod(path("locked").c_str(), 0), 0);
  const std::string inside = path("locked/x");
  // Run without privileges because root ignores permission bits and would simply find nothing.
  // Both messages travel back in one string, separated by a line feed.
  const std::string seen = run_unprivileged([&] {
    return error_of([&] { path_exists(inside); }) + "\n" +
           error_of([&] { anything_stands_at(inside); });
  });
  const std::string denied = "[Errno 13] Permission denied: '" + inside + "'";
  EXPECT_EQ(seen, denied + "\n" + denied);
}

class UniquePathTest : public TempTreeTest {};

TEST_F(UniquePathTest, AppendsTheCounterToTheWholeName) {
  const std::string review = path("Quillmere_Review_2024-05-01_10-20-30");
  EXPECT_EQ(unique_path(review), review);  // free: unchanged
  // Each folder made here takes the name proposed just before, so the next call has to move one
  // counter further.
  make_dir("Quillmere_Review_2024-05-01_10-20-30");
  EXPECT_EQ(unique_path(review), review + "_001");
  make_dir("Quillmere_Review_2024-05-01_10-20-30_001");
  EXPECT_EQ(unique_path(review), review + "_002");
  write("a.txt");
  // For a file the counter still goes after the suffix, unlike in unique_file_path.
  EXPECT_EQ(unique_path(path("a.txt")), path("a.txt_001"));
  symlink("dangling", "missing");
  EXPECT_EQ(unique_path(path("dangling")), path("dangling"));  // absent: the link dangles
}

// Each name is tried while free, which returns it unchanged, and again once written. The split
// follows path_suffix, so ".bashrc" and "file." have no suffix and take the counter at the very
// end.
TEST_F(UniquePathTest, PutsTheCounterBeforeTheSuffixOfAFile) {
  struct Case { const char* name; const char* first_free; };
  const Case cases[] = {{"report.pdf", "report__quillmere_001.pdf"},
                        {"a.tar.gz", "a.tar__quillmere_001.gz"},
                        {".bashrc", ".bashrc__quillmere_001"},
                        {"file.", "file.__quillmere_001"},
                        {"photo.JPG", "photo__quillmere_001.JPG"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unique_file_path(path(c.name)), path(c.name));
    write(c.name);
    EXPECT_EQ(unique_file_path(path(c.name)), path(c.first_free));
  }
  // With 001 taken as well, the search goes on to 002 instead of stacking a second counter onto
  // the name.
  write("report__quillmere_001.pdf");
  EXPECT_EQ(unique_file_path(path("report.pdf")), path("report__quillmere_002.pdf"));
}

TEST_F(UniquePathTest, FailsWhenEveryCounterIsTaken) {
  write("x.txt");
  make_dir("x.txt_dir");
  char name[64];
  // Takes each counter of both naming schemes. A single gap would be returned as the free name,
  // and error_of would then answer "(no error)".
  for (int n = 1; n <= 999; ++n) {
    std::snprintf(name, sizeof name, "x__quillmere_%03d.txt", n);
    write(name);
    std::snprintf(name, sizeof name, "x.txt_%03d", n);
    write(name);
  }
  const std::string given = path("x.txt");
  EXPECT_EQ(error_of([&] { unique_path(given); }), "Could not create a unique path near " + given);
  EXPECT_EQ(error_of([&] { unique_file_path(given); }),
            "Could not create a unique file path near " + given);
}
}  // namespace quillmere
