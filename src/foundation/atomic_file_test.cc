/*
 * Checks the atomic writers and DeferredFile against a real temporary folder, looking at both the
 * content of the target and the names left in the folder. Failures are provoked by lowering the
 * process's file size limit, by throwing from the content callback and by substituting system
 * calls. After a failure the old content must still be there and no temporary file may remain.
 * Other tests cover flushing, permission bits and links.
 */
#include "foundation/atomic_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "platform/system_calls.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
class AtomicFileTest : public TempTreeTest {
 protected:
  // Temporary files have names starting with a dot, and directory_iterator lists those too, so a
  // leftover one shows up here. Its order is unspecified, hence the sort.
  std::vector<std::string> folder_entries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Lowers the largest file this process may write, so that a write fails with EFBIG exactly as
// on a full disk, and puts the limit back afterwards.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ ends the process. With the signal ignored, the oversized write returns an
    // error that the code under test can handle.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    // Just the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft one again without privileges.
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};
}  // namespace

TEST_F(AtomicFileTest, ReplacesTheContentAndLeavesNoTemporaryBehind) {
  write("state.json", "old content that is longer than the new one");
  write_json_file_atomically(path("state.json"), Json{{"a", 1}});
  // The expected text is indented by two spaces and has no newline at the end.
  EXPECT_EQ(read("state.json"), "{\n  \"a\": 1\n}");
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"state.json"});
}

TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFileAndRemovesTheTemporary) {
  write("state.json", "{\"kept\": true}");
  {
    FileSizeLimit limit(1000);  // the new text is far larger
    // The text exceeds the sink's 65536-byte buffer, so the failure comes while the callback is
    // still writing, not at the final flush.
    EXPECT_THROW(write_file_atomically(path("state.json"),
                                       [](JsonSink& sink) { sink.write(std::string(200000, 'x')); }),
                 FileSystemError);
  }
  EXPECT_EQ(read("state.json"), "{\"kept\": true}");
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"state.json"});
}

TEST_F(AtomicFileTest, ADeferredFileAppearsOnlyWhenPutInPlace) {
  const auto content = [](JsonSink& sink) { sink.write("<html></html>"); };
  {
    DeferredFile placed(path("report.html"));
    placed.write(content);
    EXPECT_FALSE(exists("report.html"));
    placed.put_in_place();
  }
  EXPECT_EQ(read("report.html"), "<html></html>");
  {
    // This object is destroyed without put_in_place, so its destructor removes the finished
    // temporary file.
    DeferredFile dropped(path("other.html"));
    dropped.write(content);
  }
  {
    FileSizeLimit limit(10);
    DeferredFile failed(path("third.html"));
    // The failed write leaves the descriptor open, and the destructor has to close it as well as
    // remove the file.
    EXPECT_THROW(failed.write([](JsonSink& sink) { sink.write(std::string(200000, 'x')); }),
                 FileSystemError);
  }
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"report.html"});
}

TEST_F(AtomicFileTest, AnErrorWhileProducingTheContentLeavesTheOldFile) {
  write("state.json", "old");
  EXPECT_THROW(write_file_atomically(path("state.json"),
                                     [](JsonSink& sink) {
                                       // These few bytes stay in the sink's buffer, so the
                                       // exception arrives with the temporary file created but
                                       // still empty. It must reach the caller with its own type.
                                       sink.write("partial");
                                       throw ValidationError("bad text");
                                     }),
               ValidationError);
  EXPECT_EQ(read("state.json"), "old");
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"state.json"});
}

TEST_F(AtomicFileTest, WritingOnlyWhenAbsentNeverReplacesAndLeavesNothingHalfWritten) {
  auto text = [](const std::string& content) {
    // The content is captured by copy because the returned callback outlives the argument.
    return [content](JsonSink& sink) { sink.write(content); };
  };
  // Where neither a no-replace rename nor hard links exist (exFAT, FAT), the same promises hold.
  SystemCalls without_links = native_system_calls();
  // The comma expression sets errno and then returns -1, as a failing system call does.
  without_links.rename_no_replace = [](const char*, const char*) { return errno = EINVAL, -1; };
  without_links.link = [](const char*, const char*) { return errno = EPERM, -1; };
  const SystemCalls* const ways[] = {&native_system_calls(), &without_links};
  for (const SystemCalls* calls : ways) {
    SCOPED_TRACE(calls == &without_links ? "without hard links" : "as the system allows");
    SubstitutedSystemCalls substituted(*calls);
    EXPECT_TRUE(write_file_atomically_if_absent(path("new.json"), text("{}")));
    EXPECT_EQ(read("new.json"), "{}");
    EXPECT_FALSE(write_file_atomically_if_absent(path("new.json"), text("other")));
    EXPECT_EQ(read("new.json"), "{}");
    // The link's target does not exist, but the name itself is taken, so the write must be
    // refused.
    symlink("dangling.json", "missing-target");
    EXPECT_FALSE(write_file_atomically_if_absent(path("dangling.json"), text("other")));
    {
      FileSizeLimit limit(1000);
      EXPECT_THROW(
          write_file_atomically_if_absent(path("full.json"), text(std::string(200000, 'x'))),
          FileSystemError);
    }
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"dangling.json", "new.json"}));
    // Both names are cleared so that the second pass starts from an empty folder again.
    std::filesystem::remove(path("new.json"));
    std::filesystem::remove(path("dangling.json"));
  }
}

// The counters stand at namespace scope so that lambdas without captures can update them. The test
// resets them before use.
int full_flushes = 0;
int plain_flushes = 0;

TEST_F(AtomicFileTest, WrittenFilesAskTheDriveItselfToFlush) {
  full_flushes = plain_flushes = 0;
  SystemCalls counted = native_system_calls();
  counted.full_flush = [](int fd) { return ++full_flushes, ::fsync(fd); };
  // The plain flush reports success without doing anything; the test expects it not to be called
  // at all.
  counted.flush = [](int) { return ++plain_flushes, 0; };
  SubstitutedSystemCalls substituted(counted);
  write_json_file_atomically(path("state.json"), Json::object());
  EXPECT_EQ(full_flushes, 2);  // the file, then its folder
  EXPECT_TRUE(write_file_atomically_if_absent(path("new.json"), [](JsonSink& sink) {
    sink.write("{}");
  }));
  // The second writer adds two more flushes, again one for the file and one for its folder.
  EXPECT_EQ(full_flushes, 4);
  EXPECT_EQ(plain_flushes, 0);
}

TEST_F(AtomicFileTest, AMissingFolderIsAnErrorNamingTheTarget) {
  const std::string target = path("missing/state.json");
  try {
    write_json_file_atomically(target, Json::object());
    FAIL() << "no error";
  } catch (const FileSystemError& e) {
    // Opening the temporary file is what fails, yet the message must give the path the caller
    // passed in.
    EXPECT_EQ(std::string(e.what()), "[Errno 2] No such file or directory: '" + target + "'");
  }
}

TEST_F(AtomicFileTest, KeepsThePermissionBitsOfTheReplacedFileAndWritesThroughALink) {
  write("real.json", "old");
  ::chmod(path("real.json").c_str(), 0640);
  symlink("link.json", "real.json");
  // The link is resolved before the temporary file is made, so the rename lands on real.json.
  // Renaming over link.json would have replaced the link with a regular file.
  write_json_file_atomically(path("link.json"), Json::array());
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.json")));
  EXPECT_EQ(read("real.json"), "[]");
  struct stat info {};
  ASSERT_EQ(::stat(path("real.json").c_str(), &info), 0);
  // The new file is a different one from the old, so it has mode 0640 because the bits are copied
  // to it before the rename.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}
}  // namespace quillmere
