/*
 * Keeps one process-wide hook for before_thread_start, with an atomic flag that skips the call
 * when none is set.
 */
#include "foundation/thread_start.h"

#include <atomic>
#include <utility>

namespace quillmere {
namespace {
std::function<void(std::string_view)>& thread_start_hook() {
  static std::function<void(std::string_view)> hook;
  return hook;
}
std::atomic<bool> hook_set{false};
}  // namespace

void before_thread_start(std::string_view role) {
  if (hook_set.load(std::memory_order_acquire)) thread_start_hook()(role);
}

void set_thread_start_hook_for_testing(std::function<void(std::string_view role)> hook) {
  // The flag stays down during the swap and for an empty hook, whose call would throw.
  hook_set.store(false, std::memory_order_release);
  thread_start_hook() = std::move(hook);
  if (thread_start_hook()) hook_set.store(true, std::memory_order_release);
}
}  // namespace quillmere
