#include "detection/group_building.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "detection/ranking.h"
#include "foundation/thread_start.h"

namespace quillmere {
namespace {
// Below this many members a helper thread would cost more than it saves.
constexpr std::size_t MEMBERS_WORTH_A_THREAD = 1024;
constexpr std::size_t PLANS_PER_TURN = 64;

// Each member is borrowed once into its place among the duplicates (or as the Actual) and once
// among the candidates; ranking and sorting work on pointers.
DuplicateGroup build_group(const std::vector<FileRecord>& records, const PlannedGroup& plan,
                           std::size_t final_number) {
  DuplicateGroup group;
  group.group_id = group_id(final_number);
  std::vector<const FileRecord*> members;
  members.reserve(plan.members.size());
  for (std::size_t position : plan.members) members.push_back(&records[position]);
  // One ranking serves both: the first of the ranked records is the first best one, as
  // choose_actual picks it, and a stable sort keeps the duplicates in the order it gives them.
  const std::vector<std::size_t> ranked = rank_order(members);
  const FileRecord& actual = *members[ranked.front()];
  group.actual = GroupMember::borrowed(actual);
  group.duplicates.reserve(members.size() - 1);
  for (std::size_t index : ranked) {
    if (members[index]->path != actual.path) {
      group.duplicates.push_back(GroupMember::borrowed(*members[index]));
    }
  }
  std::stable_sort(members.begin(), members.end(),
                   [](const FileRecord* a, const FileRecord* b) { return a->path < b->path; });
  group.candidates.reserve(members.size());
  for (const FileRecord* member : members) group.candidates.push_back(GroupMember::borrowed(*member));

  group.confidence = plan.confidence;
  if (plan.confirmed) {
    group.classification = CONFIRMED;
    group.reason = "Same SHA-256 hash and same file size.";
    group.recommended_action = "Review, then approve duplicate files for Quillmere Vault if desired.";
  } else {
    group.classification = VERY_LIKELY;
    group.reason = "Same file size and extension with normalized name similarity up to " +
                   std::to_string(plan.best_score) + "%; hash was unavailable for at least one file.";
    group.recommended_action =
        "Review carefully, then approve for Quillmere Vault only if these are redundant.";
  }
  return group;
}

// A group's members lie anywhere among the records, and ranking one touches its fields and
// then the path (the other texts it ranks by lie within the fields, or nearly all do): asked
// for a few groups ahead, those misses overlap.
constexpr std::size_t PREFETCH_GROUPS = 4;
void prefetch_fields(const std::vector<FileRecord>& records, const PlannedGroup& plan) {
  for (std::size_t position : plan.members) {
    const char* fields = reinterpret_cast<const char*>(&records[position]);
    for (std::size_t offset = 0; offset < sizeof(FileRecord); offset += 64) {
      __builtin_prefetch(fields + offset);
    }
  }
}
void prefetch_texts(const std::vector<FileRecord>& records, const PlannedGroup& plan) {
  for (std::size_t position : plan.members) {
    const FileRecord& record = records[position];
    __builtin_prefetch(record.path.data());
  }
}
}  // namespace

std::string group_id(std::size_t number) {
  char id[32];
  std::snprintf(id, sizeof id, "group_%03zu", number);
  return id;
}

void sort_into_final_order(std::vector<PlannedGroup>& plans) {
  std::vector<std::pair<PlannedGroup, std::string>> keyed;
  keyed.reserve(plans.size());
  for (const PlannedGroup& plan : plans) keyed.emplace_back(plan, group_id(plan.number));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first.confidence != b.first.confidence) return a.first.confidence > b.first.confidence;
    return a.second < b.second;
  });
  for (std::size_t i = 0; i < plans.size(); ++i) plans[i] = keyed[i].first;
}

GroupBuilder::GroupBuilder(const std::vector<FileRecord>& records, std::vector<PlannedGroup> plans,
                           std::size_t first_number)
    : records_(records), plans_(std::move(plans)), first_number_(first_number), groups_(plans_.size()) {
  std::size_t members = 0;
  for (const PlannedGroup& plan : plans_) members += plan.members.size();
  if (members < MEMBERS_WORTH_A_THREAD) return;
  before_thread_start(GROUPING_THREAD);
  helper_ = std::thread([this] {
    try {
      build_while_plans_remain();
    } catch (...) {
      helper_failure_ = std::current_exception();
    }
  });
}

GroupBuilder::~GroupBuilder() {
  stopping_ = true;  // matters only when the caller failed: the helper need not finish
  if (helper_.joinable()) helper_.join();
}

std::vector<DuplicateGroup> GroupBuilder::finish() {
  build_while_plans_remain();
  if (helper_.joinable()) helper_.join();
  if (helper_failure_) std::rethrow_exception(helper_failure_);
  return std::move(groups_);
}

void GroupBuilder::build_while_plans_remain() {
  for (;;) {
    const std::size_t begin = next_.fetch_add(PLANS_PER_TURN);
    if (begin >= plans_.size() || stopping_) return;
    const std::size_t end = std::min(plans_.size(), begin + PLANS_PER_TURN);
    for (std::size_t i = begin; i < end; ++i) {
      if (i + 2 * PREFETCH_GROUPS < end) prefetch_fields(records_, plans_[i + 2 * PREFETCH_GROUPS]);
      if (i + PREFETCH_GROUPS < end) prefetch_texts(records_, plans_[i + PREFETCH_GROUPS]);
      groups_[i] = build_group(records_, plans_[i], first_number_ + i);
    }
  }
}
}  // namespace quillmere
