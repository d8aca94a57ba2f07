// Filling duplicate groups in: each group's members ranked (the Actual first) and borrowed
// from the records into their place among the duplicates and among the candidates, on the
// calling thread and one helper. Grouping decides which records form a group and where it goes.
#pragma once
#include <atomic>
#include <cstddef>
#include <exception>
#include <span>
#include <string>
#include <thread>
#include <vector>
#include "foundation/records.h"

namespace quillmere {
// A group before it is built: its members' positions among the records (confirmed: partition
// order; very likely: component order) and what decides its place and texts.
struct PlannedGroup {
  std::span<const std::size_t> members;
  std::size_t number;  // provisional
  bool confirmed;
  int best_score;  // very likely: S, the greatest pairwise name score
  int confidence;
};

// "group_" and `number` with at least three digits.
std::string group_id(std::size_t number);

// `plans` in final order: confidence descending, then provisional id ascending as text.
void sort_into_final_order(std::vector<PlannedGroup>& plans);

// Builds the groups of `plans` (in final order) on the calling thread and, when there are
// enough members, on one helper started at once: each takes the next few plans in turn, so the
// caller can do other work first and then join in. The group of plans[i] is numbered
// first_number + i. `records` and the members' storage must outlive the builder, and
// `records` its groups.
class GroupBuilder {
 public:
  GroupBuilder(const std::vector<FileRecord>& records, std::vector<PlannedGroup> plans,
               std::size_t first_number);
  ~GroupBuilder();
  GroupBuilder(const GroupBuilder&) = delete;
  GroupBuilder& operator=(const GroupBuilder&) = delete;

  // Builds whatever is left, waits for the helper and returns the groups. A failure of either
  // thread propagates.
  std::vector<DuplicateGroup> finish();

 private:
  void build_while_plans_remain();

  const std::vector<FileRecord>& records_;
  const std::vector<PlannedGroup> plans_;
  const std::size_t first_number_;
  std::vector<DuplicateGroup> groups_;  // each slot written by the thread that took its plan
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopping_{false};
  std::exception_ptr helper_failure_;
  std::thread helper_;  // joined by finish() or the destructor, before the members it uses go
};
}  // namespace quillmere
