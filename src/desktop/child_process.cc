/*
 * Runs other programs through posix_spawnp. run_program connects the child's output to two pipes,
 * reads them until both end or a deadline passes, then reaps the child and translates its wait
 * status into a ChildResult. start_program discards all output, separates the child from the
 * caller's session or process group and leaves reaping to a background thread. Both prepare file
 * actions and attributes first, then hand them to spawn, which adds the closing of other
 * descriptors and turns start errors into exceptions.
 */
#include "desktop/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <thread>

#include "platform/child_processes.h"

extern char** environ;

namespace quillmere {
namespace {
using Clock = std::chrono::steady_clock;

// argv for posix_spawnp: the program name first, then the arguments, then null.
std::vector<char*> argument_vector(const std::string& program,
                                   const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  // The pointers borrow the strings' own storage, so program and arguments must outlive the vector
  // and stay unchanged.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  posix_spawnattr_t* get() { return &attributes_; }
  // Setting flags replaces the whole set, so the current ones are read and merged first; flags
  // from another step survive.
  void add_flags(short flags) {
    short current = 0;
    posix_spawnattr_getflags(&attributes_, &current);
    posix_spawnattr_setflags(&attributes_, static_cast<short>(current | flags));
  }

 private:
  posix_spawnattr_t attributes_;
};

// File actions run in the order they were added, so callers add their redirections before this
// call appends the closing of descriptors.
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
            SpawnActions& actions, SpawnAttributes& attributes) {
  // Descriptors the child must not inherit (sockets of this server, other children's pipes)
  // are closed in it, even those opened without close-on-exec by libraries.
  close_other_descriptors_in_child(actions.get(), attributes.get());
  std::vector<char*> argv = argument_vector(program, arguments);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(),
                                 argv.data(), environ);
  // posix_spawnp returns the error number itself instead of setting errno. ENOTDIR arises when a
  // path runs through a plain file.
  if (error == ENOENT || error == EACCES || error == ENOTDIR) {
    throw ProgramNotFoundError("Program not found: " + program);
  }
  if (error != 0) throw Error("Cannot start " + program + ": " + os_error_text(error));
  return pid;
}

// Owns both ends; -1 marks an end already closed, so the destructor does not close it again.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int ends[2];
    if (::pipe(ends) != 0) throw_os_error(errno);
    read_end = ends[0];
    write_end = ends[1];
    ::fcntl(read_end, F_SETFD, FD_CLOEXEC);
    ::fcntl(write_end, F_SETFD, FD_CLOEXEC);
  }
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
  void close_write_end() {
    ::close(write_end);
    write_end = -1;
  }
};

// Blocks until the child ends and reaps it; a signal that interrupts the wait only restarts it.
int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Reads both pipes until they end or the deadline passes; false on time-out.
bool collect_output(Pipe& output, Pipe& error_output, ChildResult& result,
                    std::optional<Clock::time_point> deadline) {
  // Both pipes are polled together: reading one to its end first could deadlock with a child
  // blocked on writing to the other, full one.
  struct pollfd fds[2] = {{output.read_end, POLLIN, 0}, {error_output.read_end, POLLIN, 0}};
  std::string* texts[2] = {&result.output, &result.error_output};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    int wait_ms = -1;
    if (deadline) {
      // Rounding up keeps a remainder such as 0.3 ms from becoming 0, which would report a
      // time-out early. When poll itself times out, no revents are set and the next pass ends
      // here.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) return false;
      wait_ms = static_cast<int>(left.count());
    }
    const int ready = ::poll(fds, 2, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw_os_error(errno);
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, a hang-up too, since data may still be waiting in a pipe whose
      // writers are gone.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        fds[i].fd = -1;  // poll ignores negative descriptors
        --open_count;
      }
    }
  }
  return true;
}
}  // namespace

ChildResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                        std::optional<std::chrono::milliseconds> timeout) {
  const auto started = Clock::now();
  Pipe output;
  Pipe error_output;
  SpawnActions actions;
  SpawnAttributes attributes;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  // The copies made at 1 and 2 do not carry the close-on-exec flag of the pipe ends, so they stay
  // open in the program.
  posix_spawn_file_actions_adddup2(actions.get(), output.write_end, 1);
  posix_spawn_file_actions_adddup2(actions.get(), error_output.write_end, 2);
  const pid_t pid = spawn(program, arguments, actions, attributes);
  // A pipe ends only when every write end is closed; with ours left open, collect_output would
  // never see the end.
  output.close_write_end();
  error_output.close_write_end();

  ChildResult result;
  std::optional<Clock::time_point> deadline;
  if (timeout) deadline = started + *timeout;
  // The child is not reaped yet, so pid still names it even if it has just ended. After a kill,
  // wait_for reports the signal and exit_status stays -1.
  if (!collect_output(output, error_output, result, deadline)) {
    ::kill(pid, SIGKILL);
    result.timed_out = true;
  }
  const int status = wait_for(pid);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal_number = WTERMSIG(status);
  return result;
}

void start_program(const std::string& program, const std::vector<std::string>& arguments) {
  SpawnActions actions;
  SpawnAttributes attributes;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
#if defined(POSIX_SPAWN_SETSID)
  attributes.add_flags(POSIX_SPAWN_SETSID);
#else
  attributes.add_flags(POSIX_SPAWN_SETPGROUP);  // a process group of its own
  // Group 0 means a new group whose id is the child's own pid.
  posix_spawnattr_setpgroup(attributes.get(), 0);
#endif
  const pid_t pid = spawn(program, arguments, actions, attributes);
  // Without this wait the ended child would remain a zombie. Start errors still reach the caller,
  // because spawn has already returned here.
  std::thread([pid] { wait_for(pid); }).detach();
}
}  // namespace quillmere
