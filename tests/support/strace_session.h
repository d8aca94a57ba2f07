// strace attached to a running program, for fault injection and crash points at an exact system
// call. It follows every thread of the program and each thread started while attached; strace
// counts calls per thread, and the server serves each request on a thread of its own, so "the
// Nth openat" of a request is counted from that request's start.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace quillmere {
// The strace program, or "" when it is not installed (scripts/setup --test installs it).
std::string strace_program();

class StraceSession {
 public:
  // Starts `strace -f -p <pid>` with `options` (e.g. {"-e", "inject=write:error=ENOSPC:when=3"})
  // and returns once every thread of the program is attached. Fails the test when it cannot.
  StraceSession(pid_t pid, const std::vector<std::string>& options);
  ~StraceSession();  // detaches when still attached
  StraceSession(const StraceSession&) = delete;
  StraceSession& operator=(const StraceSession&) = delete;

  // Detaches (the program goes on untraced) and waits for strace to end; also when the traced
  // program has ended, as after an injected SIGKILL.
  void detach();

 private:
  pid_t strace_pid_ = -1;
  std::string error_path_;
};

// How often each thread made each call, from the files that `-ff -o <prefix>` wrote (one per
// thread, <prefix>.<thread id>): call name -> the highest count of any one thread.
std::map<std::string, int> calls_per_thread(const std::string& prefix);

// The calls of every thread, in order, from those files (thread files in no particular order).
std::vector<std::vector<std::string>> call_sequences(const std::string& prefix);

// In the thread that made the most calls: for the first `call` after each `before` call whose
// line holds `marker` (the line as strace prints it), its number among that thread's calls of
// `call`. For example the first write to a file just opened.
std::vector<int> first_calls_after(const std::string& prefix, const std::string& before,
                                   const std::string& marker, const std::string& call);

// True when the `-o` output of an injecting session shows an injected `call`. strace injects only
// into calls it traces, so an injecting session must trace the calls it injects into.
bool trace_shows_injection(const std::string& trace_path, const std::string& call);
}  // namespace quillmere
