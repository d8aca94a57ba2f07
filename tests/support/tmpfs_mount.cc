/*
 * Hands a mount step and the test's work to run_forked() and turns the child's wait status into
 * the work's text, nullopt or a test failure.
 */
#include "support/tmpfs_mount.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/test_mounts.h"
#include "support/forked_run.h"

namespace quillmere {
namespace {
// The exit status that stands for a refused mount; it must differ from 0, which means success.
constexpr int UNAVAILABLE = 4;
}  // namespace

std::optional<std::string> run_with_tmpfs(const std::string& mount_point, std::size_t size_bytes,
                                          const std::function<std::string()>& work) {
  const auto mount_tmpfs = [&]() -> std::optional<ForkedExit> {
    if (!mount_private_tmpfs(mount_point, size_bytes)) return ForkedExit{"", UNAVAILABLE};
    return std::nullopt;
  };
  const std::optional<ForkedResult> result = run_forked(mount_tmpfs, work);
  if (!result) return std::nullopt;
  const int status = result->wait_status;
  // Tested before the general check, which would count this status as a failure. A child ended by
  // a signal has no exit status and fails below.
  if (WIFEXITED(status) && WEXITSTATUS(status) == UNAVAILABLE) return std::nullopt;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed: " << result->text;
  return result->text;
}
}  // namespace quillmere
