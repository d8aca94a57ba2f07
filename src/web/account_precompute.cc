/*
 * Works out scan accounts one by one on a background thread. add() queues an id and starts the
 * thread on first use; run_worker() takes ids from the front and computes with the mutex released.
 * The worker and idle waiters share one condition variable, hence notify_all.
 */
#include "web/account_precompute.h"

#include <algorithm>
#include <exception>

#include "web/api_storage.h"

namespace quillmere {
AccountPrecompute::AccountPrecompute(ScanStore& scans) : scans_(scans) {}

AccountPrecompute::~AccountPrecompute() { stop(); }

void AccountPrecompute::add(const std::string& scan_id) {
  const std::lock_guard lock(mutex_);
  if (stopping_ || std::find(queue_.begin(), queue_.end(), scan_id) != queue_.end()) return;
  queue_.push_back(scan_id);
  if (!worker_.joinable()) worker_ = std::thread([this] { run_worker(); });
  changed_.notify_all();
}

void AccountPrecompute::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    changed_.notify_all();
  }
  // Joined after the mutex is released: the worker must take it again before it can return, so
  // joining under the lock would deadlock.
  if (worker_.joinable()) worker_.join();
}

void AccountPrecompute::wait_until_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.empty() && !working_; });
}

void AccountPrecompute::run_worker() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const std::string scan_id = std::move(queue_.front());
    queue_.pop_front();
    // Set under the same lock as the pop, so wait_until_idle() cannot find the queue empty and
    // miss this scan.
    working_ = true;
    lock.unlock();
    try {
      keep_scan_account(scans_, scan_id, stopping_);
    } catch (const std::exception&) {
      // Nothing is kept: the first request works it out and answers what went wrong.
    }
    lock.lock();
    working_ = false;
    changed_.notify_all();
  }
}
}  // namespace quillmere
