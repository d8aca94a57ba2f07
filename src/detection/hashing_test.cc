/*
 * Runs the hashing pass over small files in a temporary tree and compares its records, errors,
 * counts and progress events with what a one-by-one run would give. The records are built by hand,
 * so the size a record claims, and not the file on disk, decides which records form a size class.
 * An event log flattens the callback's events to lines, which lets one comparison check both their
 * order and their values. Some tests replace process-wide state (a system call, HOME, the thread
 * start hook), which has to be in place before the pass starts.
 */
#include "detection/hashing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "foundation/thread_start.h"
#include "platform/system_calls.h"
#include "support/scoped_env.h"
#include "support/file_contents.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
using ::testing::ElementsAre;
using ::testing::Optional;

// Sets just the path and the claimed size. Nothing looks at the disk here, so a record can name a
// missing file, a folder, or a size the file does not have.
FileRecord record_of(const std::string& path, std::int64_t size) {
  FileRecord record;
  record.path = path;
  record.size_bytes = size;
  return record;
}

// Every event as one line: "hash_started /p", "hash_completed /p 2".
struct EventLog {
  std::vector<std::string> lines;
  // The returned callback holds a pointer to this log, so the log has to outlive the pass and stay
  // where it is.
  ProgressCallback callback() {
    return [this](std::string_view event, const ProgressValues& values) {
      std::string line(event);
      for (const auto& [key, value] : values) {
        line += " " + key + "=";
        // A value that is not text has to be a 64-bit integer: std::get throws for any other
        // alternative, which would end the pass like a failing callback.
        if (auto* text = std::get_if<std::string>(&value)) line += *text;
        else line += std::to_string(std::get<std::int64_t>(value));
      }
      lines.push_back(line);
    };
  }
};

class HashingTest : public TempTreeTest {};

// The input order is a, b, c, d, but a and c share size 10 and b and d share size 20, so the
// events run a, c, b, d. The records stay in input order, and files_hashed counts on across the
// classes.
TEST_F(HashingTest, SameSizePassHashesClassByClassAndKeepsInputOrder) {
  std::string a = write("a", "0123456789"), b = write("b", std::string(20, 'b'));
  std::string c = write("c", "0123456789"), d = write("d", std::string(20, 'd'));
  EventLog events;
  CandidateHashResult result = hash_same_size_candidates(
      {record_of(a, 10), record_of(b, 20), record_of(c, 10), record_of(d, 20), record_of(path("u"), 7)},
      events.callback());
  EXPECT_THAT(events.lines,
              ElementsAre("hash_started path=" + a, "hash_completed path=" + a + " files_hashed=1",
                          "hash_started path=" + c, "hash_completed path=" + c + " files_hashed=2",
                          "hash_started path=" + b, "hash_completed path=" + b + " files_hashed=3",
                          "hash_started path=" + d, "hash_completed path=" + d + " files_hashed=4"));
  ASSERT_EQ(result.records.size(), 5u);
  EXPECT_EQ(result.records[0].path, a);
  EXPECT_EQ(result.records[1].path, b);
  EXPECT_EQ(result.records[0].sha256, result.records[2].sha256);
  EXPECT_NE(result.records[1].sha256, result.records[3].sha256);
  EXPECT_FALSE(result.records[4].sha256);  // unique size: never opened (it does not exist)
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(result.hashed_file_count, 4);
  // Ascending positions, not the hashing order, which would be 0, 2, 1, 3. Position 4 is left out
  // because no other record has size 7.
  EXPECT_THAT(result.shared_size_positions, ElementsAre(0, 1, 2, 3));
}

// Neither file exists, so an attempt to read one would show up as an error and as events.
TEST_F(HashingTest, UniqueSizesOpenNothing) {
  EventLog events;
  CandidateHashResult result = hash_same_size_candidates(
      {record_of(path("x"), 1), record_of(path("y"), 2)}, events.callback());
  EXPECT_TRUE(events.lines.empty());
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(result.hashed_file_count, 0);
  EXPECT_EQ(result.records.size(), 2u);
}

// The early hasher is stopped through this call, so it must come exactly once, repeated sizes
// or not; its digests stand in for reads.
TEST_F(HashingTest, EarlyDigestsAreAskedForOnce) {
  // The first case has sizes 3 and 2, so there is nothing to hash and the source must still be
  // asked. In the second, both sizes are 3 and both records count as hashed, one from the early
  // digest and one from a read.
  const std::string a = write("a", "abc"), b = write("b", "xyz");
  struct Case {
    std::vector<FileRecord> records;
    std::int64_t hashed;
  } cases[] = {{{record_of(a, 3), record_of(path("y"), 2)}, 0}, {{record_of(a, 3), record_of(b, 3)}, 2}};
  for (const Case& c : cases) {
    int asked = 0;
    const CandidateHashResult result = hash_same_size_candidates(c.records, {}, [&] {
      ++asked;
      EarlyDigests early;
      // The size and modification time must match the file as it is now, or the pass would drop
      // the early digest and read the file. The time therefore comes from a real read, while the
      // zero-filled digest differs from the true one and so shows which of the two was used.
      if (c.hashed > 0) early.push_back({0, {}, 3, *sha256_file(a).modified_after_ns});
      return early;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(result.hashed_file_count, c.hashed);
    if (c.hashed > 0) {
      EXPECT_EQ(result.records[0].sha256, std::string(64, '0'));  // the early digest, not a read
      EXPECT_EQ(result.records[1].sha256, hash_file(b));
    }
  }
}

// Four records claim size 4, but one names a missing file and one a folder. Both are tried in
// their turn and reported, without raising files_hashed: it goes from 1 to 2 across the two
// failures. The empty files form a class of their own, since size 0 is shared like any other.
TEST_F(HashingTest, FailuresBecomeErrorsAndThePassGoesOn) {
  std::string first = write("1", "same"), gone = path("gone"), folder = make_dir("was-a-file");
  std::string second = write("2", "same"), empty_a = write("e1"), empty_b = write("e2");
  EventLog events;
  CandidateHashResult result = hash_same_size_candidates(
      {record_of(first, 4), record_of(gone, 4), record_of(folder, 4), record_of(second, 4),
       record_of(empty_a, 0), record_of(empty_b, 0)},
      events.callback());
  ASSERT_EQ(result.errors.size(), 2u);
  EXPECT_EQ(result.errors[0].path, gone);
  EXPECT_EQ(result.errors[0].kind, "hashing_failure");
  EXPECT_EQ(result.errors[0].message, "file missing before hash");
  EXPECT_EQ(result.errors[1].path, folder);
  // Error number 21 is EISDIR: a folder can be opened for reading, but reading from it fails.
  EXPECT_EQ(result.errors[1].message,
            "could not read during hash: [Errno 21] Is a directory: '" + folder + "'");
  EXPECT_THAT(events.lines,
              ElementsAre("hash_started path=" + first,
                          "hash_completed path=" + first + " files_hashed=1",
                          "hash_started path=" + gone, "hash_failed path=" + gone,
                          "hash_started path=" + folder, "hash_failed path=" + folder,
                          "hash_started path=" + second,
                          "hash_completed path=" + second + " files_hashed=2",
                          "hash_started path=" + empty_a,
                          "hash_completed path=" + empty_a + " files_hashed=3",
                          "hash_started path=" + empty_b,
                          "hash_completed path=" + empty_b + " files_hashed=4"));
  EXPECT_EQ(result.hashed_file_count, 4);
  EXPECT_FALSE(result.records[1].sha256);
  EXPECT_FALSE(result.records[2].sha256);
  EXPECT_THAT(result.records[4].sha256, Optional(std::string(EMPTY_SHA256)));
}

// Kept at namespace scope so that the substituted is_dataless below can read it without capturing
// anything.
ino_t cloud_inode = 0;

TEST_F(HashingTest, AFileStoredOnlyInTheCloudIsNeverRead) {
  const std::string first = write("1", "same"), cloud = write("cloud", "same");
  const std::string second = write("2", "same");
  struct stat status {};
  ASSERT_EQ(::stat(cloud.c_str(), &status), 0);
  cloud_inode = status.st_ino;
  SystemCalls calls = native_system_calls();
  // Matches by inode, so the other two files go through the pass as ordinary ones.
  calls.is_dataless = [](const struct stat& file) { return file.st_ino == cloud_inode; };
  // Has to stay alive until the end of the test: the direct sha256_file call and the pass both
  // depend on the substitute.
  SubstitutedSystemCalls substituted(calls);

  std::vector<HashStep> steps;
  const HashResult alone =
      sha256_file(cloud, HASH_CHUNK_SIZE, [&](HashStep step) { steps.push_back(step); });
  EXPECT_FALSE(alone.success);
  EXPECT_FALSE(alone.sha256);
  EXPECT_EQ(alone.error_message, DATALESS_FILE_MESSAGE);
  EXPECT_THAT(steps, ElementsAre(HashStep::after_first_status));  // no chunk was read

  const CandidateHashResult pass = hash_same_size_candidates(
      {record_of(first, 4), record_of(cloud, 4), record_of(second, 4)});
  ASSERT_EQ(pass.errors.size(), 1u);
  EXPECT_EQ(pass.errors[0].path, cloud);
  EXPECT_EQ(pass.errors[0].kind, "hashing_failure");
  EXPECT_EQ(pass.errors[0].message, "file is stored only in the cloud, not downloaded to hash it");
  ASSERT_EQ(pass.records.size(), 3u);  // still recorded
  EXPECT_FALSE(pass.records[1].sha256);
  EXPECT_EQ(pass.records[0].sha256, pass.records[2].sha256);
  // The equality above would also hold for two absent digests, so this makes sure that there is
  // one.
  EXPECT_TRUE(pass.records[0].sha256);
}

// One path given twice makes two records of equal size, which is enough for a size class. Nothing
// merges them: each is hashed and counted.
TEST_F(HashingTest, RepeatedPathIsHashedPerOccurrence) {
  std::string file = write("twice", "abc");
  CandidateHashResult result = hash_same_size_candidates({record_of(file, 3), record_of(file, 3)});
  EXPECT_EQ(result.hashed_file_count, 2);
  EXPECT_THAT(result.records[0].sha256, Optional(std::string(ABC_SHA256)));
  EXPECT_THAT(result.records[1].sha256, Optional(std::string(ABC_SHA256)));
}

// Every occurrence of a path, hashed or not, ends as a copy of its last successful record. The
// two hashes of one file are told apart by handing the pass a stand-in digest for one of them.
TEST_F(HashingTest, RepeatedPathCarriesItsLastSuccessfulRecordEverywhere) {
  const std::string file = write("twice", "abc");
  const std::string other = write("other", "xyz");
  set_modified_time(file, 1700000000, 5);
  EarlyDigest stand_in{0, {}, 3, 1700000000000000005};
  // Each byte 0x11 is written as "11", so the 32 bytes read as 64 times the digit 1.
  stand_in.sha256.fill(0x11);
  const std::string stand_in_text(64, '1');
  struct Case {
    std::size_t stand_in_position;
    std::string expected;  // the digest of the last success: position 2
  };
  for (const Case& c : {Case{0, ABC_SHA256}, Case{2, stand_in_text}}) {
    SCOPED_TRACE(c.stand_in_position);
    stand_in.position = c.stand_in_position;
    CandidateHashResult result = hash_same_size_candidates(
        {record_of(file, 3), record_of(other, 3), record_of(file, 3), record_of(file, 7)}, {},
        {stand_in});
    // Position 3 claims size 7, which no other record has, so it is not hashed itself and gets its
    // digest by the copy alone.
    EXPECT_EQ(result.hashed_file_count, 3);
    for (std::size_t i : {0, 2, 3}) {
      EXPECT_THAT(result.records[i].sha256, Optional(c.expected)) << i;
      EXPECT_EQ(result.records[i].size_bytes, 3) << i;  // the whole record is copied
    }
    // The last record came with a size of its own; as a copy it shares size 3.
    EXPECT_THAT(result.shared_size_positions, ElementsAre(0, 1, 2, 3));
  }
}

// Files named from the home folder are read there, while events, errors and records keep the
// records' own paths.
TEST_F(HashingTest, SameSizePassReadsHomePathsAndReportsThemAsGiven) {
  // Points "~" at the temporary tree, where the files below are written under their plain names.
  ScopedEnv home("HOME", root().c_str());
  write("a", "abc");
  write("b", "abc");
  EventLog events;
  CandidateHashResult result = hash_same_size_candidates(
      {record_of("~/a", 3), record_of("~/gone", 3), record_of("~/b", 3)}, events.callback());
  EXPECT_THAT(events.lines,
              ElementsAre("hash_started path=~/a", "hash_completed path=~/a files_hashed=1",
                          "hash_started path=~/gone", "hash_failed path=~/gone",
                          "hash_started path=~/b", "hash_completed path=~/b files_hashed=2"));
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].path, "~/gone");
  EXPECT_EQ(result.errors[0].message, "file missing before hash");
  EXPECT_EQ(result.records[0].path, "~/a");
  EXPECT_THAT(result.records[0].sha256, Optional(std::string(ABC_SHA256)));
  EXPECT_FALSE(result.records[1].sha256);
  EXPECT_THAT(result.records[2].sha256, Optional(std::string(ABC_SHA256)));
}

// Many files read concurrently still give the sequential events, errors and counts.
using HashingConcurrencyTest = HashingTest;
// The alias gives these tests a suite name of their own on the same fixture.
TEST_F(HashingConcurrencyTest, ConcurrentReadsKeepTheSequentialOrder) {
  std::vector<FileRecord> records;
  std::vector<std::string> expected;
  std::int64_t hashed = 0;
  // More records than the reads run ahead of the results, over 77 files named again and again
  // (a path is hashed at each of its places).
  constexpr int RECORDS = 50000;
  for (int i = 0; i < 77; ++i) {
    std::string name = "f" + std::to_string(i);
    // The seven names with i % 11 == 5 (f5, f16, up to f71) are not written, so reading them
    // fails.
    if (i % 11 != 5) write(name, std::string(i % 7, 'x'));
  }
  // 77 is 7 times 11, so i % 77 leaves the same remainders by 7 and by 11 as i does. Record 82
  // names f5: its size is 82 % 7 = 5, and 82 % 11 = 5 marks it as missing. The loops below can
  // therefore work from i alone.
  for (int i = 0; i < RECORDS; ++i) records.push_back(record_of(path("f" + std::to_string(i % 77)), i % 7));
  // Records 0 to 6 have sizes 0 to 6, so the classes first appear in ascending order of size.
  // Within a class, the records lie 7 apart: for size 5 they are 5 (missing), 12, 19 and so on.
  for (std::int64_t size = 0; size < 7; ++size) {
    for (int i = static_cast<int>(size); i < RECORDS; i += 7) {
      expected.push_back("hash_started path=" + records[i].path);
      if (i % 11 == 5) expected.push_back("hash_failed path=" + records[i].path);
      else expected.push_back("hash_completed path=" + records[i].path +
                              " files_hashed=" + std::to_string(++hashed));
    }
  }
  EventLog events;
  CandidateHashResult result = hash_same_size_candidates(records, events.callback());
  EXPECT_EQ(events.lines, expected);
  EXPECT_EQ(result.hashed_file_count, hashed);
  // A record either gets a digest or becomes one error, so the two counts add up to RECORDS.
  EXPECT_EQ(result.errors.size(), RECORDS - static_cast<std::size_t>(hashed));
}

// A pool thread the system will not start leaves the reads to the threads that did start, the
// caller's included: every digest is still taken, in order.
TEST_F(HashingConcurrencyTest, APoolThreadThatCannotStartLeavesItsShareToTheOthers) {
  std::vector<FileRecord> records;
  for (int i = 0; i < 300; ++i) records.push_back(record_of(write(std::to_string(i), "abc"), 3));
  // With 0 the calling thread has to read all the files itself; with 1 it shares them with a
  // single pool thread.
  for (const int starts_allowed : {0, 1}) {
    SCOPED_TRACE(std::to_string(starts_allowed) + " pool threads start");
    int starts = 0;
    set_thread_start_hook_for_testing([&](std::string_view role) {
      // The role is tested first, so starts of other threads are neither counted nor refused.
      if (role == HASHING_THREAD && starts++ >= starts_allowed) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
    });
    EventLog events;
    const CandidateHashResult result = hash_same_size_candidates(records, events.callback());
    // The hook refers to locals of this loop round, so it is removed before they go out of scope.
    set_thread_start_hook_for_testing({});
    // Without an attempted start the hook would have refused nothing, and the test would show
    // nothing.
    EXPECT_GE(starts, 1);
    EXPECT_EQ(result.hashed_file_count, 300);
    for (const FileRecord& record : result.records) {
      EXPECT_THAT(record.sha256, Optional(std::string(ABC_SHA256)));
    }
    // Two events per file, 600 for 300 files. The assertion also guards the access to the last
    // line below.
    ASSERT_EQ(events.lines.size(), 600u);
    EXPECT_EQ(events.lines[599], "hash_completed path=" + path("299") + " files_hashed=300");
  }
}

TEST_F(HashingTest, CallbackFailurePropagates) {
  std::vector<FileRecord> records;
  for (int i = 0; i < 200; ++i) records.push_back(record_of(write(std::to_string(i), "z"), 1));
  int calls = 0;
  auto failing = [&](std::string_view, const ProgressValues&) {
    // The fifth event is the "hash_started" of the third file, after two files with two events
    // each. Later calls would not throw.
    if (++calls == 5) throw std::runtime_error("consumer gone");
  };
  EXPECT_THROW(hash_same_size_candidates(records, failing), std::runtime_error);
  // Since the count would go past 5 if the callback were called again, this shows that no event
  // follows the failure, though other reads may already be under way.
  EXPECT_EQ(calls, 5);
}
}  // namespace
}  // namespace quillmere
