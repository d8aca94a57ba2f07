/*
 * Checks that partition groups positions by equal key and that SizeTally counts repeated sizes.
 * The test keys share one hash value, so grouping has to rest on their equality operator, and the
 * runs are copied into nested vectors for matching.
 */
#include "detection/partitions.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmere {
namespace {
using ::testing::ElementsAre;

// Keys whose hashes all collide, so that only the whole comparison tells them apart.
struct CollidingKey {
  std::string text;
  bool operator==(const CollidingKey&) const = default;
  std::uint64_t hash() const { return 7; }
};

std::vector<std::vector<std::size_t>> runs_of(const Runs& runs) {
  std::vector<std::vector<std::size_t>> listed;
  for (std::size_t k = 0; k < runs.count(); ++k) listed.emplace_back(runs[k].begin(), runs[k].end());
  return listed;
}

TEST(PartitionsTest, RunsFollowFirstPositionsAndKeysMetOnceStandAlone) {
  // "b" stands at indices 0 and 4, so its run is positions 10 and 14. Runs list values from
  // positions, while alone lists indices into keys.
  const std::vector<CollidingKey> keys = {{"b"}, {"a"}, {"c"}, {"a"}, {"b"}, {"d"}, {"a"}};
  const std::vector<std::size_t> positions = {10, 11, 12, 13, 14, 15, 16};
  const Partition parts = partition(keys, positions);
  EXPECT_THAT(runs_of(parts.runs), ElementsAre(ElementsAre(10, 14), ElementsAre(11, 13, 16)));
  EXPECT_THAT(parts.alone, ElementsAre(2, 5));  // indices of "c" and "d"
}

TEST(PartitionsTest, SizeTallyCountsOnlySizesItWasGiven) {
  SizeTally tally(3);
  for (std::int64_t size : {0, 5, 0}) tally.add(size);
  EXPECT_TRUE(tally.add_if_met(5));
  EXPECT_FALSE(tally.add_if_met(6));
  EXPECT_EQ(tally.count(0), 2u);
  EXPECT_EQ(tally.count(5), 2u);
  EXPECT_EQ(tally.count(6), 0u);
}
}  // namespace
}  // namespace quillmere
