/*
 * Checks times, presence and identity on real files and links made in a temporary tree.
 */
#include "platform/file_status.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_tree.h"

namespace quillmere {
namespace {
class FileStatusTest : public TempTreeTest {};

TEST_F(FileStatusTest, ReadsTheTimesToTheNanosecond) {
  const std::string file = write("note.txt", "x");
  const struct timespec times[2] = {{1700000000, 123456789}, {1710000000, 987654321}};
  // Both times are set to fixed values with nonzero nanoseconds, so a loss of precision would
  // show.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(nanoseconds_of(accessed_time(status)), 1700000000'123456789);
  EXPECT_EQ(nanoseconds_of(modified_time(status)), 1710000000'987654321);
  // The status-change time cannot be chosen by the caller, so only a lower bound is checked.
  EXPECT_GE(changed_time(status).tv_sec, 1710000000);  // stamped now, by utimensat itself
}

TEST_F(FileStatusTest, TellsWhetherAnythingStandsAtAPathWithoutFollowingLinks) {
  write("file.txt");
  symlink("dangling", "nowhere");
  symlink("loop", "loop");
  struct Case {
    const char* relative;
    bool something;
  };
  const Case cases[] = {{"file.txt", true},      {"dangling", true},
                        {"loop", true},          {"missing", false},
                        {"file.txt/x", false},   // a component that is not a folder
                        {"loop/x", false}};      // links on the way loop
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    // Compared as an optional, so an answer of nullopt fails the case even where false is
    // expected.
    EXPECT_EQ(anything_at(path(c.relative)), std::optional<bool>(c.something));
  }
}

TEST_F(FileStatusTest, TwoSpellingsOfOneFolderHaveOneIdentity) {
  make_dir("photos");
  make_dir("other");
  symlink("alias", "photos");
  EXPECT_EQ(path_identity(path("alias")), path_identity(path("photos")));
  // Also rules out that the equality above held merely because both lookups gave nullopt: "other"
  // would then most likely differ in nothing.
  EXPECT_NE(path_identity(path("other")), path_identity(path("photos")));
  EXPECT_EQ(path_identity(path("missing")), std::nullopt);
}
}  // namespace
}  // namespace quillmere
