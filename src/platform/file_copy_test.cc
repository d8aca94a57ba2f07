/*
 * Copies one file that has a tag attribute, an unusual mode and fixed times, then compares each of
 * these on the copy. The two attribute helpers exist once per system because the macOS calls take
 * two more arguments, a position and options.
 */
#include "platform/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "platform/file_status.h"
#include "platform/os.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
#if QUILLMERE_DARWIN
constexpr const char* TAG_ATTRIBUTE = "com.apple.metadata:_kMDItemUserTags";
bool set_attribute(const std::string& path, const char* name, const std::string& value) {
  return ::setxattr(path.c_str(), name, value.data(), value.size(), 0, 0) == 0;
}
std::string attribute(const std::string& path, const char* name) {
  char buffer[256];
  const ssize_t size = ::getxattr(path.c_str(), name, buffer, sizeof buffer, 0, 0);
  // Any failure reads as "<missing>", a value longer than the 256-byte buffer included.
  return size < 0 ? "<missing>" : std::string(buffer, static_cast<std::size_t>(size));
}
#else
constexpr const char* TAG_ATTRIBUTE = "user.xdg.tags";
bool set_attribute(const std::string& path, const char* name, const std::string& value) {
  return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}
std::string attribute(const std::string& path, const char* name) {
  char buffer[256];
  const ssize_t size = ::getxattr(path.c_str(), name, buffer, sizeof buffer);
  return size < 0 ? "<missing>" : std::string(buffer, static_cast<std::size_t>(size));
}
#endif

class FileCopyTest : public TempTreeTest {};

TEST_F(FileCopyTest, TheCopyKeepsContentExtendedAttributesModeAndTimes) {
  const std::string source = write("photo.jpg", std::string(3 << 20, 'p'));  // several chunks
  // Also serves as the probe for attribute support: where the attribute cannot be set, the test is
  // skipped rather than failed.
  if (!set_attribute(source, TAG_ATTRIBUTE, "Red\n6")) {
    GTEST_SKIP() << "this file system keeps no extended attributes";
  }
  ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
  // Access time first, then modification time; they differ so that a swap of the two would be
  // noticed.
  const struct timespec times[2] = {{1700000000, 123456789}, {1710000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  // Created with 0600, so the 0640 expected below can only come from the copying.
  const int out = ::open(path("copy.jpg").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  struct stat before {};
  // Taken before the copy, since reading the source may move its access time.
  ASSERT_EQ(::fstat(in, &before), 0);
  const CopyOutcome outcome = copy_file_with_metadata(in, out, before);
  ::close(in);
  ::close(out);

  EXPECT_EQ(outcome.error, 0);
  // 3 << 20 is 3145728 bytes, three times the 1 MiB chunk used outside macOS.
  EXPECT_EQ(outcome.copied, 3 << 20);
  struct stat copied {};
  ASSERT_EQ(::stat(path("copy.jpg").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mode & 07777, 0640u);
  EXPECT_EQ(nanoseconds_of(modified_time(copied)), 1710000000'987654321);
  EXPECT_EQ(nanoseconds_of(accessed_time(copied)), 1700000000'123456789);
  EXPECT_EQ(attribute(path("copy.jpg"), TAG_ATTRIBUTE), "Red\n6");
  EXPECT_EQ(read("copy.jpg"), read("photo.jpg"));  // last: reading stamps the access time
}
}  // namespace
}  // namespace quillmere
