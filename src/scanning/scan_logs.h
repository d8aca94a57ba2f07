// The three line logs of one scan (SCAN_LOG_FILE, ERRORS_LOG_FILE and ACTIONS_LOG_FILE in
// LOGS_FOLDER):
// "2024-05-01T10:20:30+0200 level=INFO event=<message>", appended and flushed line by line.
// A scan closes its loggers when it ends: the server runs for days and must not keep three
// descriptors per finished scan.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {
class LineLogger {
 public:
  // Opens `file_path` for appending (created when absent); throws FileSystemError.
  LineLogger(std::string name, std::string file_path);
  ~LineLogger();  // closes the file
  LineLogger(const LineLogger&) = delete;
  LineLogger& operator=(const LineLogger&) = delete;

  // Each writes one whole line before returning; a failed write throws FileSystemError, and a
  // closed logger throws Error. Safe to call from several threads.
  void info(std::string_view message);
  void error(std::string_view message);
  void close();  // idempotent
  const std::string& name() const { return name_; }
  const std::string& file_path() const { return file_path_; }

 private:
  void write_line(std::string_view level, std::string_view message);
  std::string name_;
  std::string file_path_;
  std::mutex mutex_;
  int fd_ = -1;
};

struct ScanLoggers {
  std::shared_ptr<LineLogger> scan;     // SCAN_LOG_FILE
  std::shared_ptr<LineLogger> errors;   // ERRORS_LOG_FILE
  std::shared_ptr<LineLogger> actions;  // ACTIONS_LOG_FILE
  void close();  // closes all three files
};

// `id` is the review folder's name; creates `logs_folder` with its parents when missing and
// opens the three files for appending. Throws FileSystemError.
ScanLoggers configure_scan_loggers(const std::string& id, const std::string& logs_folder);

// A list of texts in the bracketed form of the log lines: ['/a', "/it's"].
std::string bracketed_list_text(const std::vector<std::string>& texts);
// "True" / "False", as flags are written in log lines.
inline const char* flag_text(bool flag) { return flag ? "True" : "False"; }
}  // namespace quillmere
