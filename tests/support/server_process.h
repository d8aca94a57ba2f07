// The real build/quillmere as a child process for HTTP tests: a fresh temporary HOME, no
// browser, a port the system chooses, and standard output and error kept for inspection.
#pragma once
#include <sys/types.h>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmere {
// Variables set on top of the test's own environment; nullopt removes one.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ProcessEnd {
  int exit_status = -1;  // 128 + the signal number when a signal ended it
  std::string output;
  std::string error_output;
};

class ServerProcess {
 public:
  // Starts the program with HOME = a fresh temporary folder, XDG_CACHE_HOME and XDG_DATA_HOME
  // inside it, QUILLMERE_PORT=0 and QUILLMERE_NO_BROWSER=1, then `changes` applied on top, and waits for its start line.
  // Throws std::runtime_error (with what it printed) when the start line does not come.
  explicit ServerProcess(const EnvironmentChanges& changes = {});
  // The same with another copy of the program, e.g. an installed one.
  ServerProcess(const EnvironmentChanges& changes, const std::string& program);
  ~ServerProcess();  // interrupts it when still running, removes the temporary folders
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  const std::string& home() const { return home_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string output() const;  // what it printed so far
  // Sends SIGINT (Ctrl+C) and waits for the process to end.
  ProcessEnd stop();
  // Sends SIGKILL, as a crash or a power cut would end it, and waits for the process to end.
  ProcessEnd kill_now();
  // True once the process has ended, whoever ended it; it is then reaped.
  bool has_ended();
  pid_t pid() const { return pid_; }

  // Runs the program to its end, for starts that do not serve (a bad port, a hand-over).
  // The same environment as above; kills it after `limit`.
  static ProcessEnd run_to_end(const EnvironmentChanges& changes = {},
                               std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  std::string run_dir_;  // holds home/, stdout.txt and stderr.txt
  std::string home_;
  pid_t pid_ = -1;
  int port_ = 0;
  int exit_status_ = -1;  // once it has ended
};
}  // namespace quillmere
