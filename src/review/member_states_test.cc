#include "review/member_states.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include "support/temp_tree.h"

namespace quillmere {
namespace {
// Each path's state as its full path alone gives it.
std::vector<FileState> resolved_one_by_one(const std::vector<std::string>& paths) {
  std::vector<FileState> states;
  for (const std::string& path : paths) states.push_back(state_of(path));
  return states;
}

std::vector<std::string_view> views_of(const std::vector<std::string>& paths) {
  return {paths.begin(), paths.end()};
}

class MemberStatesTest : public TempTreeTest {
 protected:
  // Each name in a folder that is read through its descriptor ("many", and "through", a link to
  // it), then members whose full paths are resolved one by one; several lead to no regular file.
  void SetUp() override {
    TempTreeTest::SetUp();
    for (const std::string name : {"1.txt", "2.txt", "3.txt", "4.txt"}) write("many/" + name, name);
    write("few/a.txt", "a");
    make_dir("many/sub");
    symlink("many/link.txt", "1.txt");
    symlink("through", "many");
    for (const std::string folder : {"many/", "through/"}) {
      for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt", "missing.txt", "sub",
                               "link.txt", ""}) {
        paths_.push_back(path(folder + name));
      }
    }
    paths_.insert(paths_.end(), {path("few/a.txt"), path("many/1.txt"), "", "bare name", "/"});
  }
  // The state read for `relative` in `states`, read for paths_.
  const FileState& at(const std::vector<FileState>& states, std::string_view relative) const {
    const auto found = std::find(paths_.begin(), paths_.end(), path(relative));
    return states.at(static_cast<std::size_t>(found - paths_.begin()));
  }

  std::vector<std::string> paths_;
};

TEST_F(MemberStatesTest, ReadsWhatEachFullPathLeadsToInTheGivenOrder) {
  const std::vector<FileState> states = MemberStates(views_of(paths_)).read();
  EXPECT_EQ(states, resolved_one_by_one(paths_));
  EXPECT_TRUE(at(states, "through/3.txt").regular);
  EXPECT_EQ(at(states, "through/3.txt").inode, at(states, "many/3.txt").inode);
  EXPECT_EQ(at(states, "many/2.txt").size, 5);
  for (const char* gone : {"many/missing.txt", "many/sub", "many/link.txt", "many/"}) {
    EXPECT_FALSE(at(states, gone).regular) << gone;
  }
}

TEST_F(MemberStatesTest, ReadsAgainSeeFoldersReplacedAndFilesChangedSinceTheFirst) {
  const MemberStates members(views_of(paths_));
  const std::vector<FileState> before = members.read();

  // Another folder now stands at the path of "many", holding other files of the same names.
  ASSERT_EQ(std::rename(path("many").c_str(), path("many before").c_str()), 0);
  write("many/1.txt", "another first");
  write("many/2.txt", "2.txt");
  ASSERT_EQ(::link(path("few/a.txt").c_str(), path("a link.txt").c_str()), 0);
  const std::vector<FileState> after = members.read();

  EXPECT_EQ(after, resolved_one_by_one(paths_));
  EXPECT_NE(at(after, "many/1.txt"), at(before, "many/1.txt"));
  EXPECT_EQ(at(after, "many/2.txt").size, at(before, "many/2.txt").size);
  EXPECT_NE(at(after, "many/2.txt").inode, at(before, "many/2.txt").inode);
  EXPECT_EQ(at(after, "few/a.txt").links, 2u);
  EXPECT_FALSE(at(after, "through/3.txt").regular);  // left behind in the renamed folder
}

class MemberStatesConcurrencyTest : public TempTreeTest {};

TEST_F(MemberStatesConcurrencyTest, ManyMembersReadOnTwoThreadsKeepTheirOrder) {
  const std::vector<std::string> files = {write("a", "1"), write("b", "22"), write("c", "333")};
  // More members than one thread takes at a time, in an order that mixes the three files.
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < 20'000; ++i) paths.push_back(files[(i * 7 + i / 5) % 3]);
  const std::vector<FileState> states = MemberStates(views_of(paths)).read();
  ASSERT_EQ(states.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    ASSERT_EQ(states[i].size, static_cast<std::int64_t>(paths[i].back() - 'a' + 1)) << i;
  }
}
}  // namespace
}  // namespace quillmere
