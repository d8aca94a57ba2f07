#include "detection/early_hashing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_tree.h"

namespace quillmere {
namespace {
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;

struct PassOutcome {
  std::vector<std::string> events;
  CandidateHashResult result;
};

PassOutcome run_pass(const std::vector<FileRecord>& records, EarlyDigests early) {
  PassOutcome outcome;
  auto progress = [&](std::string_view event, const ProgressValues& values) {
    std::string line(event);
    for (const auto& [key, value] : values) {
      line += " " + key + "=";
      if (auto* text = std::get_if<std::string>(&value)) line += *text;
      else line += std::to_string(std::get<std::int64_t>(value));
    }
    outcome.events.push_back(line);
  };
  outcome.result = hash_same_size_candidates(records, progress, std::move(early));
  return outcome;
}

// Every case starts the hasher's thread.
class EarlyHashingConcurrencyTest : public TempTreeTest {
 protected:
  // Records as a walk would give them, each handed to the hasher as it is appended.
  void add(const std::string& relative, const std::string& content, std::int64_t size = -1) {
    FileRecord record;
    record.path = content == "<missing>" ? path(relative) : write(relative, content);
    record.size_bytes = size >= 0 ? size : static_cast<std::int64_t>(content.size());
    records.push_back(record);
    hasher.add(records);
  }
  std::vector<FileRecord> records;
  EarlyHasher hasher;
};

TEST_F(EarlyHashingConcurrencyTest, OnlyFilesOfASizeMetTwiceAreHashedAndThePassAcceptsTheirDigests) {
  add("unique.txt", "a");
  add("x1.txt", "xx");
  add("other.txt", "abc");
  add("x2.txt", "yy");
  add("x3.txt", "xx");
  EarlyDigests early = hasher.finish_when_idle();
  EXPECT_THAT(early, ElementsAre(Field(&EarlyDigest::position, 1), Field(&EarlyDigest::position, 3),
                                 Field(&EarlyDigest::position, 4)));
  // A digest the pass accepts is used as it is: a planted one shows.
  early[0].sha256.fill(0);
  PassOutcome outcome = run_pass(records, early);
  EXPECT_EQ(outcome.result.records[1].sha256, std::string(64, '0'));
  EXPECT_EQ(outcome.result.records[4].sha256, run_pass(records, {}).result.records[4].sha256);
}

// Whatever happened to the files between the early reads and the pass, the pass gives the
// records, errors, count and events it gives without early digests.
TEST_F(EarlyHashingConcurrencyTest, ThePassDecidesAsIfItHadReadEveryFileItself) {
  add("same/a.txt", "same");
  add("same/b.txt", "same");
  add("changed/a.txt", "12345");
  add("changed/b.txt", "12345");
  add("resized/a.txt", "123456");
  add("resized/b.txt", "654321");
  add("gone/a.txt", "1234567");
  add("gone/b.txt", "1234567");
  add("never/a.txt", "<missing>", 8);
  add("never/b.txt", "abcdefgh");
  EarlyDigests early = hasher.finish_when_idle();
  EXPECT_EQ(early.size(), 9u);  // all but the file that never was

  // Changed with its size kept and only its time moved; another grown; another removed.
  write("changed/a.txt", "54321");
  set_modified_time(path("changed/a.txt"), 1000000000);
  write("resized/b.txt", "6543210");
  ASSERT_EQ(::unlink(path("gone/b.txt").c_str()), 0);

  PassOutcome with_early = run_pass(records, early);
  PassOutcome alone = run_pass(records, {});
  EXPECT_EQ(with_early.events, alone.events);
  EXPECT_EQ(with_early.result.hashed_file_count, alone.result.hashed_file_count);
  ASSERT_EQ(with_early.result.records.size(), alone.result.records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(with_early.result.records[i].sha256, alone.result.records[i].sha256) << records[i].path;
  }
  ASSERT_EQ(with_early.result.errors.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(with_early.result.errors[i].path, alone.result.errors[i].path);
    EXPECT_EQ(with_early.result.errors[i].message, alone.result.errors[i].message);
  }
  EXPECT_NE(with_early.result.records[2].sha256, with_early.result.records[3].sha256);
}

TEST_F(EarlyHashingConcurrencyTest, FinishingAtOnceLeavesTheRestToThePass) {
  for (int i = 0; i < 200; ++i) add("f" + std::to_string(i) + ".txt", "same size");
  EarlyDigests early = hasher.finish();
  EXPECT_LE(early.size(), 200u);
  PassOutcome outcome = run_pass(records, std::move(early));
  EXPECT_EQ(outcome.result.hashed_file_count, 200);
  EXPECT_THAT(outcome.result.errors, IsEmpty());
}
}  // namespace
}  // namespace quillmere
