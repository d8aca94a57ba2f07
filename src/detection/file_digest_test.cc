#include "detection/file_digest.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "support/as_nobody.h"
#include "support/file_contents.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
using ::testing::Optional;

// A bound local socket at `path`: it has a status but cannot be opened.
std::string socket_at(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  return path;
}

class FileDigestTest : public TempTreeTest {};

TEST_F(FileDigestTest, DigestsContentInChunksOfAnySize) {
  std::string path = write("abc.txt", "abc");
  for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, HASH_CHUNK_SIZE}) {
    HashResult result = sha256_file(path, chunk);
    EXPECT_TRUE(result.success);
    EXPECT_THAT(result.sha256, Optional(std::string(ABC_SHA256)));
    EXPECT_FALSE(result.error_message);
    EXPECT_EQ(result.size_before, 3);
    EXPECT_EQ(result.size_after, 3);
    EXPECT_EQ(result.modified_before, result.modified_after);
    EXPECT_FALSE(result.changed_during_hash);
  }
  EXPECT_EQ(hash_file(write("empty"), HASH_CHUNK_SIZE), EMPTY_SHA256);
  std::string big(3 * HASH_CHUNK_SIZE + 17, 'q');
  EXPECT_EQ(hash_file(write("big", big)), hash_file(write("big2", big), 4096));
}

// The failure table, each fault produced for real at its moment through the step observer.
TEST_F(FileDigestTest, FailuresOfEachPhaseAndClass) {
  std::string file = write("f.txt", "some content");
  struct Case {
    const char* name;
    std::string path;
    HashStep step;
    std::function<void()> fault;
    std::string message;
    bool numbers_before;
    bool changed;
  };
  std::string folder = make_dir("folder");
  make_dir("p/q");
  std::string in_moved_parent = write("p/q/g.txt", "x");
  std::vector<Case> cases = {
      {"missing before", path("missing.txt"), HashStep::after_first_status, nullptr,
       "file missing before hash", false, false},
      {"not a folder on the way", file + "/x", HashStep::after_first_status, nullptr,
       "could not stat before hash: [Errno 20] Not a directory: '" + file + "/x'", false, false},
      // Its status can be read but it cannot be opened: the open's failure, after the status.
      {"a socket", socket_at(path("socket")), HashStep::after_first_status, nullptr,
       "could not read during hash: [Errno 6] No such device or address: '" + path("socket") + "'",
       true, false},
      // Opened already: its contents are read, and the second status misses it.
      {"removed once open", write("opened.txt", "x"), HashStep::after_first_status,
       [&] { std::filesystem::remove(path("opened.txt")); }, "file deleted after hash", true, true},
      {"a folder", folder, HashStep::after_first_status, nullptr,
       "could not read during hash: [Errno 21] Is a directory: '" + folder + "'", true, false},
      {"removed after read", in_moved_parent, HashStep::before_second_status,
       [&] { std::filesystem::remove(in_moved_parent); }, "file deleted after hash", true, true},
      {"folder replaced by a file", write("r/s/t.txt", "x"), HashStep::before_second_status,
       [&] {
         std::filesystem::rename(path("r/s"), path("r/s_moved"));
         write("r/s", "now a file");
       },
       "could not stat after hash: [Errno 20] Not a directory: '" + path("r/s/t.txt") + "'", true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HashResult result = sha256_file(c.path, HASH_CHUNK_SIZE, [&](HashStep step) {
      if (step == c.step && c.fault) c.fault();
    });
    EXPECT_EQ(result.path, c.path);
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.sha256);
    EXPECT_THAT(result.error_message, Optional(c.message));
    EXPECT_EQ(result.size_before.has_value(), c.numbers_before);
    EXPECT_EQ(result.modified_before.has_value(), c.numbers_before);
    EXPECT_FALSE(result.size_after);
    EXPECT_FALSE(result.modified_after);
    EXPECT_EQ(result.changed_during_hash, c.changed);
  }
}

TEST_F(FileDigestTest, PermissionFailuresBeforeDuringAndAfter) {
  // The child runs as nobody; it owns the folder "open" so that it can close it itself.
  ASSERT_EQ(::chmod(root().c_str(), 0755), 0);
  std::string closed_file = write("closed/secret.txt", "x");
  ASSERT_EQ(::chmod(path("closed").c_str(), 0700), 0);
  std::string unreadable = write("shared/private.txt", "x");
  ASSERT_EQ(::chmod(path("shared").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(unreadable.c_str(), 0600), 0);
  std::string own_file = write("open/mine.txt", "x");
  ASSERT_EQ(::chown(path("open").c_str(), unprivileged_uid(), unprivileged_gid()), 0);
  ASSERT_EQ(::chmod(path("open").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(own_file.c_str(), 0644), 0);

  std::string messages = run_unprivileged([&] {
    std::string text = *sha256_file(closed_file).error_message + "\n";
    text += *sha256_file(unreadable).error_message + "\n";
    HashResult after = sha256_file(own_file, HASH_CHUNK_SIZE, [&](HashStep step) {
      if (step == HashStep::before_second_status) ::chmod(path("open").c_str(), 0);
    });
    text += *after.error_message + (after.changed_during_hash ? " changed" : "") + "\n";
    return text;
  });
  EXPECT_EQ(messages,
            "permission denied before hash: [Errno 13] Permission denied: '" + closed_file + "'\n"
            "permission denied during hash: [Errno 13] Permission denied: '" + unreadable + "'\n"
            "permission denied after hash: [Errno 13] Permission denied: '" + own_file + "'\n");
}

TEST_F(FileDigestTest, ChangeDuringTheReadIsCaughtToTheNanosecond) {
  std::string path = write("growing.bin", std::string(64, 'a'));
  bool appended = false;
  HashResult grown = sha256_file(path, 16, [&](HashStep step) {
    if (step != HashStep::after_chunk || std::exchange(appended, true)) return;
    FILE* file = std::fopen(path.c_str(), "ab");
    std::fputs("more", file);
    std::fclose(file);
  });
  EXPECT_THAT(grown.error_message, Optional(std::string("file changed during hash")));
  EXPECT_TRUE(grown.changed_during_hash);
  EXPECT_TRUE(grown.size_after.has_value());
  EXPECT_NE(grown.size_before, grown.size_after);

  // One nanosecond is below what a double of seconds since the epoch can tell apart.
  set_modified_time(path, 1700000000, 100);
  HashResult touched = sha256_file(path, 16, [&](HashStep step) {
    if (step == HashStep::after_chunk) set_modified_time(path, 1700000000, 101);
  });
  EXPECT_FALSE(touched.success);
  EXPECT_THAT(touched.error_message, Optional(std::string("file changed during hash")));
  EXPECT_EQ(touched.size_before, touched.size_after);
  EXPECT_EQ(touched.modified_before_ns, 1700000000LL * 1000000000 + 100);
  EXPECT_EQ(touched.modified_after_ns, 1700000000LL * 1000000000 + 101);

  // Rewritten with the same size and time put back: not detectable, and accepted.
  HashResult rewritten = sha256_file(path, 16, [&](HashStep step) {
    if (step != HashStep::after_first_status) return;
    std::string same_size(write("growing.bin", std::string(68, 'b')));
    set_modified_time(same_size, 1700000000, 101);
  });
  EXPECT_TRUE(rewritten.success);
}

TEST_F(FileDigestTest, HashFileThrowsTheResultMessage) {
  try {
    hash_file(path("nothing-here"));
    FAIL() << "no exception";
  } catch (const FileSystemError& e) {
    EXPECT_STREQ(e.what(), "file missing before hash");
  }
  EXPECT_EQ(hash_file(write("a", "abc")), ABC_SHA256);
}

// Reading leaves the access time (a scan changes nothing of a file, and the time ranks the file
// to keep); a file the reader may not keep it on is still read, and only then may it move.
TEST_F(FileDigestTest, ReadingLeavesTheAccessTimeWhereTheSystemAllows) {
  ASSERT_EQ(::chmod(root().c_str(), 0755), 0);
  const std::string file = write("photo.jpg", "abc");
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  // Older than the content: a system that moves access times on reading would move this one.
  const struct timespec times[2] = {{1600000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

  EXPECT_EQ(hash_file(file), ABC_SHA256);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_atime, 1600000000);

  // Read by a user who neither owns the file nor may set its times.
  EXPECT_EQ(run_unprivileged([&] { return sha256_file(file).sha256.value_or("failed"); }),
            ABC_SHA256);
}
}  // namespace
}  // namespace quillmere
