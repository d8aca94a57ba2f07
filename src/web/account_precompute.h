// Works out the storage answer and the overview of a scan on a thread of its own: of each newly
// stored scan, so that the first request after a scan finds them kept instead of reading every
// member, and again after an overview was given without reading them. One scan at a time, in
// the order they were added; a request that comes while its scan is being worked out waits for
// that work instead of doing it again (web/api_storage.h).
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "web/scan_store.h"

namespace quillmere {
class AccountPrecompute {
 public:
  // The thread starts with the first scan added.
  explicit AccountPrecompute(ScanStore& scans);
  ~AccountPrecompute();  // stop()
  AccountPrecompute(const AccountPrecompute&) = delete;
  AccountPrecompute& operator=(const AccountPrecompute&) = delete;

  // Queues the stored scan `scan_id` unless it waits already, and returns at once; ignored
  // once stop() has begun.
  void add(const std::string& scan_id);
  // Drops the queued scans, abandons the running one at its next step and waits for the thread.
  void stop();
  // Waits until no scan is queued or being worked out.
  void wait_until_idle();

 private:
  void run_worker();

  ScanStore& scans_;
  std::mutex mutex_;  // guards the members below; never held while a scan is worked out
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  bool working_ = false;
  std::atomic<bool> stopping_{false};
  std::thread worker_;
};
}  // namespace quillmere
