/*
 * Runs a callback in a forked child and carries its text back through a pipe, with the wait status
 * beside it. The child ends after a failed preparation, after an exception or after the work; the
 * parent only reads and waits.
 */
#include "support/forked_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include <gtest/gtest.h>

#include "platform/durable_files.h"

namespace quillmere {
namespace {
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    // A signal may interrupt the read before any data came; that is not the end of the text.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(count));
  }
}
}  // namespace

std::optional<ForkedResult> run_forked(const ForkedPreparation& prepare,
                                       const std::function<std::string()>& work) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) {
    ADD_FAILURE() << "pipe failed";
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    if (const std::optional<ForkedExit> early = prepare()) {
      (void)write_all(pipe_ends[1], early->text);  // the parent reads what arrives
      ::_exit(early->status);
    }
    std::string text;
    int status = 0;
    try {
      text = work();
    } catch (const std::exception& e) {
      text = std::string("<exception: ") + e.what() + ">";
      status = 3;
    }
    (void)write_all(pipe_ends[1], text);
    ::_exit(status);
  }
  ::close(pipe_ends[1]);
  ForkedResult result;
  // Reading comes before waitpid(): a child with more text than the pipe holds would block in its
  // write and never exit.
  result.text = read_all(pipe_ends[0]);
  ::close(pipe_ends[0]);
  ::waitpid(child, &result.wait_status, 0);
  return result;
}
}  // namespace quillmere
