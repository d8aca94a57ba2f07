/*
 * Runs the registry on files in a temporary directory, first from one process and then from
 * several at once. The first tests fix the order, the handling of repeats, the exact JSON text and
 * the treatment of a damaged file. The last one forks writers that share a single registry and
 * counts the entries afterwards, which comes out short if the lock doesn't cover the whole read
 * and replace.
 */
#include "reports/review_registry.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_tree.h"

namespace quillmere {
namespace {
// Joins id and folder into one text per entry, so that a single comparison covers both values and
// their order.
std::vector<std::string> listed_folders(const std::string& registry_file) {
  std::vector<std::string> folders;
  for (const RegisteredReviewFolder& folder : registered_review_folders(registry_file)) {
    folders.push_back(folder.scan_id + " " + folder.review_folder);
  }
  return folders;
}
}  // namespace

class ReviewRegistryTest : public TempTreeTest {};

TEST_F(ReviewRegistryTest, ListsEachFolderOnceInTheOrderRegistered) {
  const std::string registry = path("data/quillmere/review_folders.json");
  EXPECT_TRUE(registered_review_folders(registry).empty());  // no registry yet
  register_review_folder(registry, {"2024-05-01_10-20-30", "/Volumes/Disk/Quillmere_Review_a"});
  register_review_folder(registry, {"2024-05-02_10-20-30", "/Users/me/Quillmere_Review_b"});
  // Repeats the first registration; the list must keep two entries, with the first still in front.
  register_review_folder(registry, {"2024-05-01_10-20-30", "/Volumes/Disk/Quillmere_Review_a"});
  EXPECT_EQ(listed_folders(registry),
            (std::vector<std::string>{"2024-05-01_10-20-30 /Volumes/Disk/Quillmere_Review_a",
                                      "2024-05-02_10-20-30 /Users/me/Quillmere_Review_b"}));
  EXPECT_EQ(read(registry),
            "{\n  \"review_folders\": [\n    {\n      \"scan_id\": \"2024-05-01_10-20-30\",\n"
            "      \"review_folder\": \"/Volumes/Disk/Quillmere_Review_a\"\n    },\n    {\n"
            "      \"scan_id\": \"2024-05-02_10-20-30\",\n"
            "      \"review_folder\": \"/Users/me/Quillmere_Review_b\"\n    }\n  ]\n}");
}

TEST_F(ReviewRegistryTest, AnUnreadableRegistryIsSetAsideAndANewOneBegun) {
  // The JSON is cut off after the opening bracket, so parsing fails and the file counts as
  // unreadable.
  const std::string registry = write("data/review_folders.json", "{\"review_folders\": [");
  EXPECT_TRUE(registered_review_folders(registry).empty());
  register_review_folder(registry, {"s", "/r"});
  EXPECT_EQ(listed_folders(registry), std::vector<std::string>{"s /r"});
  EXPECT_EQ(read("data/review_folders.json.unreadable"), "{\"review_folders\": [");
}

class ReviewRegistryConcurrencyTest : public TempTreeTest {};

TEST_F(ReviewRegistryConcurrencyTest, ProcessesRegisteringAtOnceLoseNoEntry) {
  const std::string registry = path("data/review_folders.json");
  constexpr int PROCESSES = 4, EACH = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < PROCESSES; ++p) {
    const pid_t child = ::fork();
    if (child == 0) {
      // The child must leave through _exit on every path. Returning or throwing from here would
      // carry on with the test run, fixture cleanup included, in a second process.
      try {
        for (int i = 0; i < EACH; ++i) {
          // Process 2 at step 17 registers "2_17", so no two registrations share a folder and none
          // is dropped as a repeat.
          const std::string id = std::to_string(p) + "_" + std::to_string(i);
          register_review_folder(registry, {id, "/review/" + id});
        }
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    ASSERT_GT(child, 0);
    children.push_back(child);
  }
  // All children have to be finished before the count, and an exit status of 1 reports an
  // exception in one of them.
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 4 processes with 40 entries each must leave 160.
  EXPECT_EQ(registered_review_folders(registry).size(), static_cast<std::size_t>(PROCESSES * EACH));
}
}  // namespace quillmere
