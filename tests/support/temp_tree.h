// A fresh real temporary folder for each test, removed afterwards, with story verbs to lay out
// and inspect files in it. Relative paths are taken under the folder; absolute ones as given.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <gtest/gtest.h>

namespace quillmere {
class TempTreeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The folder's absolute, resolved path (no symbolic links on its way, e.g. macOS's /tmp).
  const std::string& root() const { return root_; }
  // root() + "/" + relative; an absolute path is returned unchanged; "" gives root().
  std::string path(std::string_view relative) const;
  // Writes the file whole, creating its missing parent folders; returns its absolute path.
  std::string write(std::string_view relative, std::string_view content = {});
  // The whole content of a file; fails the test when it cannot be read.
  std::string read(std::string_view relative) const;
  // Follows symbolic links: a dangling link does not exist.
  bool exists(std::string_view relative) const;
  // Creates the folder and its missing parents; returns its absolute path.
  std::string make_dir(std::string_view relative);
  // A symbolic link at `relative` whose target text is `target`, exactly as given (relative
  // targets are read from the link's folder); creates the link's parent folders.
  std::string symlink(std::string_view relative, std::string_view target);

 private:
  std::string root_;
};

// Sets the modification time of the file at `path` (absolute), leaving its access time; fails
// the test when it cannot.
void set_modified_time(const std::string& path, std::int64_t seconds, long nanoseconds = 0);
}  // namespace quillmere
