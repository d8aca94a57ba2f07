/*
 * Attaches strace to a running process and reads the trace files strace writes. A session spawns
 * strace with its messages sent to a temporary file, polls that file until the threads listed at
 * the start are attached, and on detach interrupts strace and reaps it. The trace readers work
 * apart from the session: they take the call name from each line of the files and count or search
 * the names. They see what the files hold at that moment, so a caller that needs the whole trace
 * detaches first.
 */
#include "support/strace_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace quillmere {
namespace {
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The list is a snapshot: threads may start or end right after it. It is empty when the process is
// gone.
std::vector<pid_t> threads_of(pid_t pid) {
  std::vector<pid_t> threads;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return threads;
  while (dirent* entry = ::readdir(dir)) {
    // Skips "." and ".."; the other entries are thread ids.
    if (entry->d_name[0] != '.') threads.push_back(std::atoi(entry->d_name));
  }
  ::closedir(dir);
  return threads;
}

bool thread_alive(pid_t pid, pid_t tid) {
  return ::access(("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid)).c_str(),
                  F_OK) == 0;
}

// The call name at the start of a trace line, "" for strace's own notes (+++ exited, --- SIG).
std::string call_name(const std::string& line) {
  const std::size_t paren = line.find('(');
  if (paren == std::string::npos || paren == 0) return {};
  // `openat(AT_FDCWD, ...` gives "openat". A blank or sign before the parenthesis refuses the
  // line, so a leading thread id has to be cut off before the call.
  for (std::size_t k = 0; k < paren; ++k) {
    const char c = line[k];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return {};
  }
  return line.substr(0, paren);
}

std::vector<std::string> thread_files(const std::string& prefix) {
  std::vector<std::string> files;
  const std::filesystem::path base(prefix);
  // The dot belongs to the stem: for the prefix /tmp/t it accepts t.1234 and keeps out t2.1234.
  // The prefix needs a folder that exists, since directory_iterator throws otherwise.
  const std::string stem = base.filename().string() + ".";
  for (const auto& item : std::filesystem::directory_iterator(base.parent_path())) {
    const std::string name = item.path().filename().string();
    if (name.rfind(stem, 0) == 0) files.push_back(item.path().string());
  }
  return files;
}
}  // namespace

std::string strace_program() {
  // The first executable candidate wins; PATH is not consulted.
  for (const char* candidate : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return {};
}

// Failures are recorded with ADD_FAILURE, which does not throw. The object then exists with
// strace_pid_ at -1, and detach() has nothing to do.
StraceSession::StraceSession(pid_t pid, const std::vector<std::string>& options) {
  const std::string program = strace_program();
  if (program.empty()) {
    ADD_FAILURE() << "strace is missing: run scripts/setup --test, which installs it";
    return;
  }
  char pattern[] = "/tmp/quillmere-strace-XXXXXX";
  // mkstemp writes the chosen name into `pattern`. The file has to exist before the spawn, because
  // the child opens it by path and without O_CREAT.
  const int error_fd = ::mkstemp(pattern);
  if (error_fd < 0) {
    ADD_FAILURE() << "cannot create strace's message file";
    return;
  }
  ::close(error_fd);
  error_path_ = pattern;

  std::vector<std::string> args = {program, "-f", "-p", std::to_string(pid)};
  bool has_output = false;
  // Only a separate "-o" element counts as an output option.
  for (const std::string& option : options) has_output |= option == "-o";
  // Without -o strace would write the trace to standard error, into the messages that the wait
  // below searches.
  if (!has_output) args.insert(args.end(), {"-o", "/dev/null"});
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  // These pointers lead into `args`, so `args` must not change until the spawn is done.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Listed before strace starts; the wait below asks for these threads only, and -f follows the
  // ones they start later.
  const std::vector<pid_t> threads = threads_of(pid);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, error_path_.c_str(), O_WRONLY | O_TRUNC, 0);
  const int error = posix_spawn(&strace_pid_, program.c_str(), &actions, nullptr, argv.data(),
                                environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    // The pid is unspecified after a failed spawn; -1 keeps detach() from signalling it.
    strace_pid_ = -1;
    ADD_FAILURE() << "cannot start " << program;
    return;
  }
  // strace names each thread as it attaches; a thread that ended meanwhile needs no tracing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The messages are looked at before strace's own end. A strace that attached and has already
  // ended, for example because the program ended, therefore counts as attached, and detach() reaps
  // it later.
  for (;;) {
    const std::string messages = read_text(error_path_);
    // Given a process with several threads, strace attaches to all of them first and then says
    // so in one line for the process.
    bool all = messages.find("Process " + std::to_string(pid) + " attached with") !=
               std::string::npos;
    // Without the line for the whole process, each listed thread must be named or gone. For
    // process 700 with the single thread 700, "Process 700 attached" ends the wait.
    if (!all) {
      all = true;
      for (pid_t tid : threads) {
        if (messages.find("Process " + std::to_string(tid) + " attached") == std::string::npos &&
            thread_alive(pid, tid)) {
          all = false;
        }
      }
    }
    if (all) return;
    int status = 0;
    if (::waitpid(strace_pid_, &status, WNOHANG) == strace_pid_) {
      // waitpid has reaped strace here, so its number may be given to another process; clearing it
      // keeps detach() away from that one.
      strace_pid_ = -1;
      ADD_FAILURE() << "strace ended before attaching: " << messages;
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "strace did not attach: " << messages;
      // Ends strace at once, so that a failed start does not leave the program traced.
      detach();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

StraceSession::~StraceSession() {
  // strace must have ended before its message file goes.
  detach();
  if (!error_path_.empty()) ::unlink(error_path_.c_str());
}

// May be called again: strace_pid_ is -1 after the first call. A result of 0 from waitpid means
// strace still runs; when it has ended already, that first waitpid reaps it and no signal is sent.
void StraceSession::detach() {
  if (strace_pid_ <= 0) return;
  int status = 0;
  if (::waitpid(strace_pid_, &status, WNOHANG) == 0) {
    ::kill(strace_pid_, SIGINT);
    // strace can wait forever on a thread of a program that a SIGKILL is taking down; ending
    // strace itself then lets the kernel detach it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (::waitpid(strace_pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(strace_pid_, SIGKILL);
        ::waitpid(strace_pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  strace_pid_ = -1;
}

// Takes the highest count of one thread, not the sum: if two threads make 3 and 5 `write` calls,
// the result for "write" is 5. That fits strace's per-thread counting when a `when=` number is
// chosen.
std::map<std::string, int> calls_per_thread(const std::string& prefix) {
  std::map<std::string, int> most;
  for (const std::vector<std::string>& calls : call_sequences(prefix)) {
    std::map<std::string, int> counts;
    for (const std::string& name : calls) ++counts[name];
    for (const auto& [name, count] : counts) most[name] = std::max(most[name], count);
  }
  return most;
}

std::vector<std::vector<std::string>> call_sequences(const std::string& prefix) {
  std::vector<std::vector<std::string>> sequences;
  for (const std::string& file : thread_files(prefix)) {
    std::ifstream in(file);
    std::vector<std::string> calls;
    std::string line;
    while (std::getline(in, line)) {
      const std::string name = call_name(line);
      // Notes about signals and exits have no call name and are dropped, so a file holding only
      // those gives an empty sequence.
      if (!name.empty()) calls.push_back(name);
    }
    sequences.push_back(std::move(calls));
  }
  return sequences;
}

// Works in two passes: it picks the file with the most call lines, then numbers the calls in it.
// With before=openat and call=write, the lines openat(marker), write, write, openat(marker), write
// give 1 and 3.
std::vector<int> first_calls_after(const std::string& prefix, const std::string& before,
                                   const std::string& marker, const std::string& call) {
  std::vector<std::string> busiest;
  for (const std::string& file : thread_files(prefix)) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      if (!call_name(line).empty()) lines.push_back(line);
    }
    // On a tie the file met first stays.
    if (lines.size() > busiest.size()) busiest = std::move(lines);
  }
  std::vector<int> numbers;
  int seen = 0;
  bool armed = false;
  for (const std::string& line : busiest) {
    const std::string name = call_name(line);
    // `call` is counted before the line is tested as `before`. When both are the same name, a
    // marked line therefore arms the search for the next such call and not for itself.
    if (name == call) {
      ++seen;
      if (armed) numbers.push_back(seen);
      armed = false;
    }
    // Arming twice before a `call` comes changes nothing: two marked openings followed by one
    // write give one number.
    if (name == before && line.find(marker) != std::string::npos) armed = true;
  }
  return numbers;
}

bool trace_shows_injection(const std::string& trace_path, const std::string& call) {
  std::ifstream in(trace_path);
  std::string line;
  while (std::getline(in, line)) {
    // Lines of several threads start with the thread id.
    std::size_t start = 0;
    while (start < line.size() && std::isdigit(static_cast<unsigned char>(line[start]))) ++start;
    while (start < line.size() && line[start] == ' ') ++start;
    // The thread id is cut off first because call_name() refuses text with a blank before the
    // parenthesis. "(INJECTED" is left open so that longer notes beginning the same way match too.
    if (call_name(line.substr(start)) == call &&
        line.find("(INJECTED") != std::string::npos) {
      return true;
    }
  }
  return false;
}
}  // namespace quillmere
