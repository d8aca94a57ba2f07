#include "support/as_nobody.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include <gtest/gtest.h>

namespace quillmere {
namespace {
const passwd* nobody() {
  static const passwd* entry = ::getpwnam("nobody");
  return entry;
}

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t count = ::write(fd, text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    done += static_cast<std::size_t>(count);
  }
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
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  uid_t uid = unprivileged_uid();
  gid_t gid = unprivileged_gid();
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
      write_all(pipe_ends[1], "<could not drop privileges>");
      ::_exit(2);
    }
    std::string text;
    int status = 0;
    try {
      text = work();
    } catch (const std::exception& e) {
      text = std::string("<exception: ") + e.what() + ">";
      status = 3;
    }
    write_all(pipe_ends[1], text);
    ::_exit(status);
  }
  ::close(pipe_ends[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t count = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed: " << text;
  return text;
}
}  // namespace quillmere
