// Background scans: each scan the browser starts becomes a job that waits in a first-in,
// first-out queue and runs on one worker thread, one job at a time. The scan's progress events
// become counters and a current path that the browser polls; every finished scan is handed to
// the completion callback (the scan store's add) before its job shows "completed".
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "foundation/json_writer.h"
#include "foundation/progress.h"
#include "foundation/records.h"
#include "scanning/scan_run.h"

namespace quillmere {
// The state of one job, as its status view shows it.
struct ScanJob {
  std::string job_id;  // 32 lower-case hexadecimal digits of a random version-4 UUID
  std::string status = "queued";  // "queued", "running", "completed" or "failed"
  std::optional<std::string> started_at;    // isoformat, when the worker took the job up
  std::optional<std::string> completed_at;  // when the job completed or failed
  std::int64_t files_seen = 0;
  std::int64_t files_scanned = 0;
  std::int64_t files_hashed = 0;
  std::int64_t groups_found = 0;
  std::optional<std::string> current_path;  // at most 180 code points
  std::optional<std::string> error_message;
  std::optional<std::string> output_scan_folder;
  std::optional<std::string> scan_id;
};

// The status view: every field above, in order.
void write_json(JsonWriter& writer, const ScanJob& job);

// A job and, once it has completed, the summary of its scan.
struct ScanJobResult {
  ScanJob job;
  std::shared_ptr<const ScanSummary> summary;  // null until completed
};

// Runs one scan (scan_folders); throws whatever makes the scan fail.
using ScanFunction = std::function<ScanResult(const ScanRequest&)>;
// Receives every finished scan before its job shows "completed"; a throw fails the job.
using ScanCompletion = std::function<void(const ScanResult&)>;

// "..." and the last 177 code points of a text longer than 180 code points; shorter texts whole.
std::string shorten_current_path(std::string_view path);
// A random version-4 UUID as 32 lower-case hexadecimal digits. Throws Error when the system's
// random source fails.
std::string new_job_id();

class ScanJobManager {
 public:
  // The worker thread starts with the first job.
  ScanJobManager(ScanFunction scan, ScanCompletion on_completed);
  ~ScanJobManager();  // stop()
  ScanJobManager(const ScanJobManager&) = delete;
  ScanJobManager& operator=(const ScanJobManager&) = delete;

  // Queues a scan and returns its status view taken right after queuing ("queued", or
  // "running" when the worker took it up at once). Throws Error once stop() has begun.
  ScanJob start_scan(ScanRequest request);
  // The status view of a job, or nullopt for an unknown id.
  std::optional<ScanJob> status(const std::string& job_id) const;
  // The status view and the summary of a completed job, or nullopt for an unknown id.
  std::optional<ScanJobResult> result(const std::string& job_id) const;
  // Refuses new jobs, then waits until the running job and every queued one have finished.
  void stop();

 private:
  struct QueuedJob {
    ScanJob* job;  // jobs are never removed from jobs_, so the address stays valid
    ScanRequest request;
  };
  struct Entry {
    ScanJob job;
    std::shared_ptr<const ScanSummary> summary;
  };

  void run_worker();
  void run_job(QueuedJob& queued);
  void apply_progress(ScanJob& job, std::string_view event, const ProgressValues& values);
  void fail_job(ScanJob& job, const std::string& message);

  const ScanFunction scan_;
  const ScanCompletion on_completed_;
  mutable std::mutex mutex_;  // guards everything below and every field of every job
  std::condition_variable queue_changed_;
  std::unordered_map<std::string, Entry> jobs_;
  std::deque<QueuedJob> queue_;
  bool stopping_ = false;
  std::thread worker_;
};
}  // namespace quillmere
