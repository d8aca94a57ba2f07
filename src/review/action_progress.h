// How far the move, restore or purge running on a review folder in this process has come, for
// the pages to show while they wait. A run registers itself with its total before it handles the
// first file and counts each file it handles; request threads read the figures at any time.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/json_writer.h"

namespace quillmere {
struct ActionFigures {
  std::string action;  // "move", "restore" or "purge"
  std::int64_t done = 0;
  std::int64_t total = 0;
};

// Registers a run on `review_folder` for its lifetime, on the constructing thread: the run's
// note_file_handled() calls count for it. A second run registered on the same folder replaces
// the first until it ends. Thread-safe.
class ActionProgress {
 public:
  ActionProgress(std::string review_folder, std::string action, std::int64_t total);
  ~ActionProgress();
  ActionProgress(const ActionProgress&) = delete;
  ActionProgress& operator=(const ActionProgress&) = delete;

  struct Counter;

 private:
  std::string review_folder_;
  std::shared_ptr<Counter> counter_;
  Counter* outer_;  // the run this thread counted for before, if any
};

// Counts one file handled (moved, restored, purged or skipped) by the run of this thread; does
// nothing when this thread runs none.
void note_file_handled();

// The figures of the run on `review_folder`, or nullopt when none runs in this process.
std::optional<ActionFigures> action_progress(const std::string& review_folder);

// Test seam: called by note_file_handled() after each file it counted.
void set_after_each_counted_file_for_testing(std::function<void()> hook);

// The files a move will handle: the duplicates of each approved group that are both in the
// report group and among the paths recorded at approval.
std::int64_t approved_file_count(const Json& report, const Json& state);

// The entries of a restore map a restore or purge will handle: those with status "moved".
std::int64_t moved_entry_count(const Json& map);
}  // namespace quillmere
