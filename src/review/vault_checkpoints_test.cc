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
      {5000, 2500, 1000, false},
      {1, 3000, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.unwritten) + " changes, " + std::to_string(c.since_last_ms) +
                 " ms since, cost " + std::to_string(c.last_cost_ms) + " ms");
    EXPECT_EQ(checkpoint_due(c.unwritten, milliseconds(c.since_last_ms),
                             milliseconds(c.last_cost_ms)),
              c.due);
  }
}
}  // namespace quillmere
