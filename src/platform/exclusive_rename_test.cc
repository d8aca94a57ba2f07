/*
 * Runs the rename along each of its three ways by handing it a table of system calls in which some
 * are made to fail. calls_for builds the table for one entry of WAYS, and a SubstitutedSystemCalls
 * object keeps it for the scope it stands in. The tests then judge the result code, the contents
 * and the full folder listing: with a single caller, with a claim file left over, and with eight
 * threads after one name.
 */
#include "platform/exclusive_rename.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/system_calls.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
// EINVAL is what Linux answers when the file system does not support the no-replace flag.
int no_such_rename(const char*, const char*) {
  errno = EINVAL;
  return -1;
}

int no_hard_links(const char*, const char*) {
  errno = EPERM;  // exFAT and FAT
  return -1;
}

// The three ways the rename can go, from the kernel's own to the claimed plain rename.
struct Way {
  const char* name;
  bool no_replace_rename;
  bool hard_links;
};
const Way WAYS[] = {{"no-replace rename", true, true},
                    {"hard link", false, true},
                    {"claim where hard links do not exist", false, false}};

// Starts from the native calls and takes away just what the way lacks, so the rest still acts on
// real files.
SystemCalls calls_for(const Way& way) {
  SystemCalls calls = native_system_calls();
  if (!way.no_replace_rename) calls.rename_no_replace = no_such_rename;
  if (!way.hard_links) calls.link = no_hard_links;
  return calls;
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  // The iterator leaves out "." and ".." but no other dot names, so a forgotten claim file would
  // show up in the list.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator gives no particular order, and the callers compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

class ExclusiveRenameTest : public TempTreeTest {};

TEST_F(ExclusiveRenameTest, NeverReplacesWhateverWayTheSystemAllows) {
  for (const Way& way : WAYS) {
    SCOPED_TRACE(way.name);
    SubstitutedSystemCalls substituted(calls_for(way));
    const std::string folder = make_dir(way.name);
    const std::string from = write(folder + "/new.json", "new");
    write(folder + "/taken.json", "old");
    symlink(folder + "/dangling.json", "nowhere");

    // The refusals come before the success, because the successful rename uses up `from`.
    EXPECT_EQ(rename_no_replace(from, folder + "/taken.json"), EEXIST);
    EXPECT_EQ(rename_no_replace(from, folder + "/dangling.json"), EEXIST);
    EXPECT_EQ(read(folder + "/taken.json"), "old");
    EXPECT_EQ(read(from), "new");
    EXPECT_EQ(rename_no_replace(from, folder + "/missing/x.json"), ENOENT);

    EXPECT_EQ(rename_no_replace(from, folder + "/placed.json"), 0);
    EXPECT_EQ(read(folder + "/placed.json"), "new");
    // Nothing else is left behind: no second name, no claim.
    EXPECT_EQ(names_in(folder),
              (std::vector<std::string>{"dangling.json", "placed.json", "taken.json"}));
  }
}

TEST_F(ExclusiveRenameTest, AStaleClaimFromACrashIsTakenOver) {
  // Picks the claim way by its position, so the order of WAYS matters here.
  SubstitutedSystemCalls substituted(calls_for(WAYS[2]));
  const std::string from = write("state.json.tmp", "state");
  write(".state.json.quillmere-claim");  // left by a process that ended while holding it
  EXPECT_EQ(rename_no_replace(from, path("state.json")), 0);
  EXPECT_EQ(read("state.json"), "state");
  EXPECT_FALSE(exists(".state.json.quillmere-claim"));
}

class ExclusiveRenameConcurrencyTest : public TempTreeTest {};

TEST_F(ExclusiveRenameConcurrencyTest, OfManyRenamesToOneFreeNameExactlyOneSucceeds) {
  constexpr int RENAMERS = 8;
  for (const Way& way : WAYS) {
    SCOPED_TRACE(way.name);
    SubstitutedSystemCalls substituted(calls_for(way));
    const std::string folder = make_dir(way.name);
    std::vector<std::string> sources;
    for (int i = 0; i < RENAMERS; ++i) {
      sources.push_back(write(folder + "/source" + std::to_string(i), std::to_string(i)));
    }
    std::atomic<int> placed{0}, refused{0};
    std::vector<std::thread> renamers;
    for (int i = 0; i < RENAMERS; ++i) {
      // `i` is captured by value because the loop goes on changing it while the threads run.
      renamers.emplace_back([&, i] {
        const int result = rename_no_replace(sources[i], folder + "/target");
        if (result == 0) ++placed;
        if (result == EEXIST) ++refused;
      });
    }
    for (std::thread& renamer : renamers) renamer.join();
    EXPECT_EQ(placed.load(), 1);
    // A rename that failed with another errno is in neither count, so 1 placed and 7 refused
    // account for all 8 threads.
    EXPECT_EQ(refused.load(), RENAMERS - 1);
    EXPECT_EQ(names_in(folder).size(), static_cast<std::size_t>(RENAMERS));  // 7 sources, target
  }
}
}  // namespace
}  // namespace quillmere
