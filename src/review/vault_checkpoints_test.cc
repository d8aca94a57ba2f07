#include "review/vault_checkpoints.h"

#include <gtest/gtest.h>

namespace quillmere {
TEST(VaultCheckpointsTest, AWriteIsDueAfter200ChangesOrTwoSecondsUnlessTheLastWasCostly) {
  using std::chrono::milliseconds;
  struct Case {
    std::int64_t unwritten;
    int since_last_ms;
    int last_cost_ms;
    bool due;
  };
  const Case cases[] = {
      {0, 60000, 0, false},   // nothing to write
      {199, 1999, 0, false},  // neither limit reached
      {200, 0, 0, true},      // 200 changes
      {1, 2000, 0, true},     // two seconds with a change waiting
      {200, 20, 5, true},     // a cheap write does not hold one back
      {200, 20, 10, false},   // a costly one waits three times its cost
      {5000, 2500, 1000, false}, {1, 3000, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.unwritten) + " changes, " + std::to_string(c.since_last_ms) +
                 " ms since, cost " + std::to_string(c.last_cost_ms) + " ms");
    EXPECT_EQ(
        checkpoint_due(c.unwritten, milliseconds(c.since_last_ms), milliseconds(c.last_cost_ms)),
        c.due);
  }
}
}  // namespace quillmere

namespace quillmere {
TEST(VaultCheckpointsTest, GroupsAreJudgedByTheLatestEntryOfEachFile) {
  auto entry = [](const char* group_id, const char* original, const char* status) {
    return Json({{"group_id", group_id}, {"original_path", original}, {"status", status}});
  };
  const Json map = {
      {"entries",
       {entry("g1", "/a", "restored"), entry("g1", "/b", "restored"), entry("g2", "/a", "restored"),
        entry("g2", "/a", "purged"),                                 // moved again, then purged
        entry("g3", "/a", "purged"), entry("g3", "/b", "restored"),  // two files: neither
        entry("g4", "/a", "restored"), entry("g4", "/a", "moved"),   // back in the vault
        entry("", "/z", "restored"), Json("not an entry"), Json({{"status", "purged"}})}}};
  EXPECT_EQ(groups_whose_entries_all_have(map, "restored"), std::vector<std::string>{"g1"});
  EXPECT_EQ(groups_whose_entries_all_have(map, "purged"), std::vector<std::string>{"g2"});
  EXPECT_TRUE(groups_whose_entries_all_have(Json({{"entries", Json::array()}}), "purged").empty());
}
}  // namespace quillmere
