/*
 * Drives flush_to_disk through substitutes for the system's two flush calls, so refusals and
 * errors need no real disk. Each case resets the shared record that tells the substitutes what to
 * answer and counts their calls, then installs them in a copy of the native call table and
 * compares result, counts and descriptor.
 */
#include "platform/durable_files.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/system_calls.h"

namespace quillmere {
namespace {
// What the substituted calls saw and answer; one test at a time uses them.
struct FlushCalls {
  int full_result = 0;
  int full_error = 0;
  int plain_result = 0;
  int plain_error = 0;
  int full_calls = 0;
  int plain_calls = 0;
  int last_fd = -1;
};
// At namespace scope because the substitutes are plain functions and can capture nothing.
FlushCalls flush_calls;

int full_flush(int fd) {
  ++flush_calls.full_calls;
  flush_calls.last_fd = fd;
  errno = flush_calls.full_error;
  return flush_calls.full_result;
}

int plain_flush(int fd) {
  ++flush_calls.plain_calls;
  flush_calls.last_fd = fd;
  errno = flush_calls.plain_error;
  return flush_calls.plain_result;
}

TEST(DurableFilesTest, AsksTheDriveToEmptyItsCacheAndFallsBackToFsyncWhereRefused) {
  struct Case {
    const char* name;
    bool full_flush_exists;
    int full_result, full_error, plain_result, plain_error;
    int expected_result, expected_full_calls, expected_plain_calls;
  };
  const Case cases[] = {
      {"full flush done", true, 0, 0, 0, 0, 0, 1, 0},
      {"full flush refused (network share, FAT)", true, -1, ENOTSUP, 0, 0, 0, 1, 1},
      {"both fail: fsync's error", true, -1, EINVAL, -1, EIO, EIO, 1, 1},
      {"no full flush on this system", false, 0, 0, 0, 0, 0, 0, 1},
      {"no full flush, fsync fails", false, 0, 0, -1, ENOSPC, ENOSPC, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the four answers; the counters return to 0 and last_fd to -1 by their defaults, so no
    // case sees an earlier one's calls.
    flush_calls = {c.full_result, c.full_error, c.plain_result, c.plain_error};
    SystemCalls calls = native_system_calls();
    calls.full_flush = c.full_flush_exists ? full_flush : nullptr;
    calls.flush = plain_flush;
    // Must be in place before flush_to_disk runs, which asks for the table on every call.
    SubstitutedSystemCalls substituted(calls);
    EXPECT_EQ(flush_to_disk(7), c.expected_result);
    EXPECT_EQ(flush_calls.full_calls, c.expected_full_calls);
    EXPECT_EQ(flush_calls.plain_calls, c.expected_plain_calls);
    EXPECT_EQ(flush_calls.last_fd, 7);
  }
}
}  // namespace
}  // namespace quillmere
