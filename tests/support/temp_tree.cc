/*
 * Gives each test a temporary folder of its own and removes it afterwards. SetUp() creates the
 * folder and keeps its resolved path, and the file verbs send their names through path(), so
 * relative ones land under that folder. TearDown() first opens up the permissions of the folders
 * it walks and then deletes the tree. Problems are reported as gtest failures.
 */
#include "support/temp_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/paths.h"

namespace quillmere {
namespace fs = std::filesystem;

void TempTreeTest::SetUp() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern = (tmpdir && *tmpdir) ? tmpdir : "/tmp";
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += "/quillmere_test_XXXXXX";
  // mkdtemp replaces the X's in `pattern` itself, so afterwards `pattern` names the new folder.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "mkdtemp failed for " << pattern;
  root_ = fs::canonical(pattern).string();
}

void TempTreeTest::TearDown() {
  // Empty when SetUp() failed, and then there is nothing to remove.
  if (root_.empty()) return;
  std::error_code error;
  // A test may have taken permissions away; give them back so that everything can be removed.
  for (auto it = fs::recursive_directory_iterator(
           root_, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // is_directory() follows links, and so does chmod, so a linked folder is passed over: its
    // target may lie outside the tree. The chmod comes before the increment that enters the
    // folder, so a folder of mode 0000 can still be walked.
    if (it->is_directory(error) && !it->is_symlink(error)) {
      ::chmod(it->path().c_str(), 0700);
    }
  }
  ::chmod(root_.c_str(), 0700);
  error.clear();
  // Only the removal decides the outcome; an error of the walk above does not fail the test by
  // itself.
  fs::remove_all(root_, error);
  EXPECT_FALSE(error) << "could not remove " << root_ << ": " << error.message();
}

std::string TempTreeTest::path(std::string_view relative) const {
  if (relative.empty()) return root_;
  if (relative.front() == '/') return std::string(relative);
  return root_ + "/" + std::string(relative);
}

std::string TempTreeTest::write(std::string_view relative, std::string_view content) {
  const std::string target = path(relative);
  fs::create_directories(fs::path(target).parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing before the check brings out errors that buffered output would otherwise hide.
  out.close();
  EXPECT_TRUE(out.good()) << "could not write " << target;
  return target;
}

std::string TempTreeTest::read(std::string_view relative) const {
  const std::string source = path(relative);
  std::ifstream in(source, std::ios::binary);
  EXPECT_TRUE(in.good()) << "could not read " << source;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool TempTreeTest::exists(std::string_view relative) const { return path_exists(path(relative)); }

std::string TempTreeTest::make_dir(std::string_view relative) {
  const std::string target = path(relative);
  fs::create_directories(target);
  return target;
}

std::string TempTreeTest::symlink(std::string_view relative, std::string_view target) {
  const std::string link = path(relative);
  fs::create_directories(fs::path(link).parent_path());
  EXPECT_EQ(::symlink(std::string(target).c_str(), link.c_str()), 0) << "could not link " << link;
  return link;
}

void set_modified_time(const std::string& path, std::int64_t seconds, long nanoseconds) {
  // The first slot is the access time, which UTIME_OMIT leaves alone. Nanoseconds must lie between
  // 0 and 999999999, or utimensat refuses them and the test fails.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}
}  // namespace quillmere
