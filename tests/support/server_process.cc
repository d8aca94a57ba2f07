/*
 * Runs the server as a child process in a temporary folder of its own and finds its port from what
 * it prints. The constructor spawns it and polls the captured output until the start line is
 * complete. After that pid_ carries the state: positive while the process has not been waited for,
 * -1 once it has, and the functions that end or query the process check it first. run_to_end uses
 * the same helpers without an object, for runs that should finish by themselves.
 */
#include "support/server_process.h"

#include <fcntl.h>
#include "support/file_contents.h"
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <gtest/gtest.h>

extern char** environ;

namespace quillmere {
namespace {
using Clock = std::chrono::steady_clock;
// Must match the printed text exactly, because the port is read from the character right after it.
constexpr std::string_view START_LINE = "Quillmere is running at http://127.0.0.1:";

std::string make_run_dir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quillmere-server-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  std::filesystem::create_directory(pattern + "/home");
  return pattern;
}

// The environment is built in layers: the tests' own variables, then the fixed values below, then
// `changes`. The last layer wins, so a test can replace even HOME, and a change without a value
// removes the variable.
pid_t spawn_program(const std::string& run_dir, const EnvironmentChanges& changes,
                    std::string program) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    // Splits at the first equals sign, so "A=b=c" gives the name "A" and the value "b=c".
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  variables["HOME"] = run_dir + "/home";
  // The digest cache goes under the temporary home, whatever the tests' own environment says.
  variables["XDG_CACHE_HOME"] = run_dir + "/home/.cache";
  // So do the registry of review folders and the instance lock: each start is an instance of
  // its own unless the test gives two the same XDG_DATA_HOME.
  variables["XDG_DATA_HOME"] = run_dir + "/home/.local/share";
  variables["QUILLMERE_PORT"] = "0";
  variables["QUILLMERE_NO_BROWSER"] = "1";
  for (const auto& [name, value] : changes) {
    if (value)
      variables[name] = *value;
    else
      variables.erase(name);
  }
  std::vector<std::string> texts;
  for (const auto& [name, value] : variables) texts.push_back(name + "=" + value);
  // These pointers lead into `texts`, which must be complete before the first is taken and stay
  // unchanged until posix_spawn returns; a later push_back could move the strings.
  std::vector<char*> envp;
  for (std::string& text : texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Output goes to files, not pipes, so the child cannot block on a full pipe and the text can
  // still be read after it has ended.
  posix_spawn_file_actions_addopen(&actions, 1, (run_dir + "/stdout.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (run_dir + "/stderr.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  // Does not search PATH, so `program` must be a path. Errors come back as the return value, and
  // the actions are destroyed before it is tested so that the throw does not leak them.
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + program);
  return pid;
}

// The exit status once the process has ended, or nullopt when it still runs after `limit`.
std::optional<int> wait_for_end(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    // An end by signal is reported the way shells do it: SIGINT (2) gives 130 and SIGKILL (9)
    // gives 137.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // waitpid itself failed, for instance because the child was already waited for.
    if (done < 0) return -1;
    // Tested after waitpid, so a limit of zero still makes one check and returns without sleeping.
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// In the sanitizer builds the server is instrumented too, and what it reports goes to its
// standard error, which no test would otherwise look at.
void fail_on_sanitizer_report(const std::string& error_output) {
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                           "WARNING: ThreadSanitizer", "ERROR: ThreadSanitizer"}) {
    if (error_output.find(mark) != std::string::npos) {
      ADD_FAILURE() << "the server reported a sanitizer error:\n" << error_output;
      return;
    }
  }
}

// Reads both files from the run folder, so callers must remove that folder only afterwards.
ProcessEnd end_of(const std::string& run_dir, int exit_status) {
  ProcessEnd end{exit_status, read_file(run_dir + "/stdout.txt"), read_file(run_dir + "/stderr.txt")};
  fail_on_sanitizer_report(end.error_output);
  return end;
}
}  // namespace

ServerProcess::ServerProcess(const EnvironmentChanges& changes)
    : ServerProcess(changes, QUILLMERE_BINARY) {}

ServerProcess::ServerProcess(const EnvironmentChanges& changes, const std::string& program)
    : run_dir_(make_run_dir()), home_(run_dir_ + "/home") {
  pid_ = spawn_program(run_dir_, changes, program);
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  for (;;) {
    const std::string printed = output();
    const std::size_t start = printed.find(START_LINE);
    const std::size_t line_end = printed.find('\n', start);
    // Waits for the line end as well, or a port printed halfway could be taken for the whole: "80"
    // instead of "8080".
    if (start != std::string::npos && line_end != std::string::npos) {
      port_ = std::stoi(printed.substr(start + START_LINE.size()));
      return;
    }
    const auto status = wait_for_end(pid_, std::chrono::milliseconds(0));
    // The destructor does not run when this constructor throws, so the process and the folder are
    // cleaned up here, after the error output has been read for the message.
    if (status || Clock::now() >= deadline) {
      if (!status) {
        ::kill(pid_, SIGKILL);
        wait_for_end(pid_, std::chrono::seconds(5));
      }
      pid_ = -1;
      const std::string errors = read_file(run_dir_ + "/stderr.txt");
      std::filesystem::remove_all(run_dir_);
      throw std::runtime_error("the server did not start; it printed:\n" + printed + errors);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) stop();
  std::error_code ignored;
  std::filesystem::remove_all(run_dir_, ignored);
}

std::string ServerProcess::output() const { return read_file(run_dir_ + "/stdout.txt"); }

ProcessEnd ServerProcess::stop() {
  // Once the process has been waited for, pid_ is -1, and kill with -1 would signal every process
  // this user may signal. So no signal is sent then.
  if (pid_ <= 0) return end_of(run_dir_, exit_status_);
  ::kill(pid_, SIGINT);
  // SIGINT gives the server up to 20 seconds to end by itself. If it has to be killed, the status
  // becomes 137, or -1 if it is not gone 5 seconds later.
  auto status = wait_for_end(pid_, std::chrono::seconds(20));
  if (!status) {
    ::kill(pid_, SIGKILL);
    status = wait_for_end(pid_, std::chrono::seconds(5));
  }
  pid_ = -1;
  return end_of(run_dir_, status.value_or(-1));
}

ProcessEnd ServerProcess::kill_now() {
  if (pid_ <= 0) return end_of(run_dir_, exit_status_);
  ::kill(pid_, SIGKILL);
  const auto status = wait_for_end(pid_, std::chrono::seconds(20));
  pid_ = -1;
  exit_status_ = status.value_or(-1);
  return end_of(run_dir_, exit_status_);
}

bool ServerProcess::has_ended() {
  if (pid_ <= 0) return true;
  const auto status = wait_for_end(pid_, std::chrono::milliseconds(0));
  if (!status) return false;
  pid_ = -1;
  // Kept because waitpid reports an ended child only once; a later stop or kill_now takes the
  // status from here.
  exit_status_ = *status;
  return true;
}

ProcessEnd ServerProcess::run_to_end(const EnvironmentChanges& changes,
                                     std::chrono::milliseconds limit) {
  const std::string run_dir = make_run_dir();
  const pid_t pid = spawn_program(run_dir, changes, QUILLMERE_BINARY);
  auto status = wait_for_end(pid, limit);
  if (!status) {
    ::kill(pid, SIGKILL);
    // The result of this wait is not stored, so a run that exceeds `limit` ends with status -1,
    // not 137.
    wait_for_end(pid, std::chrono::seconds(5));
  }
  ProcessEnd end = end_of(run_dir, status.value_or(-1));
  std::error_code ignored;
  std::filesystem::remove_all(run_dir, ignored);
  return end;
}
}  // namespace quillmere
