/*
 * Keeps the live count of each running action in a process-wide map from review folder to shared
 * counter. Constructing an ActionProgress enters its counter there and in a thread-local pointer;
 * note_file_handled() counts through that pointer without touching the map, while
 * action_progress() looks the counter up by folder from any thread. The destructor undoes both
 * steps. The two counting functions at the end work out totals from JSON and count parts of the
 * wrong shape as nothing.
 */
#include "review/action_progress.h"

#include <atomic>
#include <map>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "review/approvals.h"
#include "review/restore_map.h"

namespace quillmere {
// The action and total are set before the counter enters the map and stay fixed, so readers need
// no lock for them; only `done` changes during a run, hence the atomic.
struct ActionProgress::Counter {
  std::string action;
  std::int64_t total = 0;
  std::atomic<std::int64_t> done{0};
};

namespace {
class RunningActions {
 public:
  void add(const std::string& review_folder, std::shared_ptr<ActionProgress::Counter> counter) {
    const std::lock_guard lock(mutex_);
    runs_[review_folder] = std::move(counter);
  }
  // Erases the entry only if it still holds this run's counter: when run B has replaced run A on
  // the folder, A's end leaves B's entry alone.
  void remove(const std::string& review_folder, const ActionProgress::Counter* counter) {
    const std::lock_guard lock(mutex_);
    const auto run = runs_.find(review_folder);
    if (run != runs_.end() && run->second.get() == counter) runs_.erase(run);
  }
  // Hands out shared ownership, so a reader can finish with the counter even if the run ends
  // meanwhile.
  std::shared_ptr<const ActionProgress::Counter> find(const std::string& review_folder) const {
    const std::lock_guard lock(mutex_);
    const auto run = runs_.find(review_folder);
    return run == runs_.end() ? nullptr : run->second;
  }

 private:
  mutable std::mutex mutex_;  // guards runs_
  std::map<std::string, std::shared_ptr<ActionProgress::Counter>> runs_;
};

RunningActions& running_actions() {
  static RunningActions actions;
  return actions;
}

// Not an owner: the ActionProgress keeps the counter alive and resets this pointer before
// releasing it. Nested runs must therefore end on their own thread, innermost first.
thread_local ActionProgress::Counter* this_thread_counter = nullptr;

std::function<void()>& after_each_counted_file() {
  static std::function<void()> hook;
  return hook;
}

// Returns null for a non-object as well as for a missing name. The pointer refers into `object`,
// which must outlive it.
const Json* member_of(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}
}  // namespace

// outer_ takes the previous pointer before the body overwrites it, and the counter is filled in
// before add() makes it visible to other threads.
ActionProgress::ActionProgress(std::string review_folder, std::string action, std::int64_t total)
    : review_folder_(std::move(review_folder)),
      counter_(std::make_shared<Counter>()),
      outer_(this_thread_counter) {
  counter_->action = std::move(action);
  counter_->total = total;
  running_actions().add(review_folder_, counter_);
  this_thread_counter = counter_.get();
}

ActionProgress::~ActionProgress() {
  this_thread_counter = outer_;
  running_actions().remove(review_folder_, counter_.get());
}

void note_file_handled() {
  if (this_thread_counter == nullptr) return;
  // Relaxed order is enough, as no other data depends on the count.
  this_thread_counter->done.fetch_add(1, std::memory_order_relaxed);
  if (after_each_counted_file()) after_each_counted_file()();
}

void set_after_each_counted_file_for_testing(std::function<void()> hook) {
  after_each_counted_file() = std::move(hook);
}

std::optional<ActionFigures> action_progress(const std::string& review_folder) {
  const auto counter = running_actions().find(review_folder);
  if (!counter) return std::nullopt;
  return ActionFigures{counter->action, counter->done.load(std::memory_order_relaxed),
                       counter->total};
}

// With duplicates a, b and c in the report and approved paths b, c and x, the group adds 2: x is
// not in the report and a was not approved.
std::int64_t approved_file_count(const Json& report, const Json& state) {
  const Json* decisions = member_of(state, "groups");
  std::int64_t count = 0;
  for (const Json& group : approved_groups(report, state)) {
    const Json* id = member_of(group, "group_id");
    const Json* decision = decisions != nullptr && id != nullptr && id->is_string()
                               ? member_of(*decisions, id->get<std::string>().c_str())
                               : nullptr;
    const Json* approved = decision != nullptr ? member_of(*decision, "approved_duplicate_paths")
                                               : nullptr;
    const Json* duplicates = member_of(group, "duplicates");
    if (approved == nullptr || !approved->is_array() || duplicates == nullptr ||
        !duplicates->is_array()) {
      continue;
    }
    // Built anew for each group, so a path approved in one group does not count in another.
    std::unordered_set<std::string> paths;
    for (const Json& path : *approved) {
      if (path.is_string()) paths.insert(path.get<std::string>());
    }
    for (const Json& duplicate : *duplicates) {
      const Json* path = member_of(duplicate, "path");
      if (path != nullptr && path->is_string() && paths.count(path->get<std::string>())) ++count;
    }
  }
  return count;
}

std::int64_t moved_entry_count(const Json& map) {
  const Json* entries = member_of(map, "entries");
  if (entries == nullptr || !entries->is_array()) return 0;
  std::int64_t count = 0;
  for (const Json& entry : *entries) {
    // value() throws on a non-object, so the type is tested first; a missing status becomes null
    // and does not match.
    if (entry.is_object() && entry.value("status", Json()) == ENTRY_MOVED) ++count;
  }
  return count;
}
}  // namespace quillmere
