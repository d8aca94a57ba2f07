#include "support/tmpfs_mount.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "platform/test_mounts.h"

namespace quillmere {
namespace {
constexpr int UNAVAILABLE = 4;

void write_fully(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    done += static_cast<std::size_t>(count);
  }
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace

std::optional<std::string> run_with_tmpfs(const std::string& mount_point, std::size_t size_bytes,
                                          const std::function<std::string()>& work) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) {
    ADD_FAILURE() << "pipe failed";
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    if (!mount_private_tmpfs(mount_point, size_bytes)) ::_exit(UNAVAILABLE);
    std::string text;
    int status = 0;
    try {
      text = work();
    } catch (const std::exception& e) {
      text = std::string("<exception: ") + e.what() + ">";
      status = 3;
    }
    write_fully(pipe_ends[1], text);
    ::_exit(status);
  }
  ::close(pipe_ends[1]);
  const std::string text = read_all(pipe_ends[0]);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == UNAVAILABLE) return std::nullopt;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed: " << text;
  return text;
}
}  // namespace quillmere
