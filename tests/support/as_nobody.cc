/*
 * Runs a callback in a forked child without root rights and returns its text. The parent works out
 * the ids, the child drops to them in the preparation step of run_forked(), and the exit status
 * decides whether the test fails.
 */
#include "support/as_nobody.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/forked_run.h"

namespace quillmere {
namespace {
const passwd* nobody() {
  static const passwd* entry = ::getpwnam("nobody");
  return entry;
}
}  // namespace

unsigned unprivileged_uid() {
  if (::geteuid() != 0) return ::geteuid();
  return nobody() ? nobody()->pw_uid : 65534;
}

unsigned unprivileged_gid() {
  if (::geteuid() != 0) return ::getegid();
  return nobody() ? nobody()->pw_gid : 65534;
}

std::string run_unprivileged(const std::function<std::string()>& work) {
  const uid_t uid = unprivileged_uid();
  const gid_t gid = unprivileged_gid();
  const auto drop_privileges = [uid, gid]() -> std::optional<ForkedExit> {
    // The order matters: after setuid() has given up root, setgroups() and setgid() would be
    // refused.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
      return ForkedExit{"<could not drop privileges>", 2};
    }
    return std::nullopt;
  };
  const std::optional<ForkedResult> result = run_forked(drop_privileges, work);
  // run_forked() has already failed the test here.
  if (!result) return {};
  EXPECT_TRUE(WIFEXITED(result->wait_status) && WEXITSTATUS(result->wait_status) == 0)
      << "child failed: " << result->text;
  return result->text;
}
}  // namespace quillmere
