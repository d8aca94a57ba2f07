#include "detection/grouping.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "detection/hashing.h"
#include "detection/names.h"
#include "detection/ranking.h"

namespace quillmere {
namespace {
constexpr int VERY_LIKELY_THRESHOLD = 90;

// A key of a size and a text (digest or extension), hashed for partitioning.
struct SizeText {
  std::int64_t size;
  std::string_view text;
  bool operator==(const SizeText&) const = default;
};
struct SizeTextHash {
  std::size_t operator()(const SizeText& key) const {
    return std::hash<std::string_view>()(key.text) ^ (std::hash<std::int64_t>()(key.size) * 31);
  }
};

// Positions of `records` grouped by key, in order of each key's first appearance.
template <typename KeyOf>
std::vector<std::vector<std::size_t>> partition(const std::vector<FileRecord>& records,
                                                const std::vector<std::size_t>& positions,
                                                KeyOf key_of) {
  std::unordered_map<SizeText, std::size_t, SizeTextHash> index;
  index.reserve(positions.size());
  std::vector<std::vector<std::size_t>> partitions;
  for (std::size_t position : positions) {
    auto [it, inserted] = index.try_emplace(key_of(records[position]), partitions.size());
    if (inserted) partitions.emplace_back();
    partitions[it->second].push_back(position);
  }
  return partitions;
}

std::string group_id(std::size_t number) {
  char id[32];
  std::snprintf(id, sizeof id, "group_%03zu", number);
  return id;
}

DuplicateGroup build_group(std::vector<FileRecord> members, std::size_t number) {
  DuplicateGroup group;
  group.group_id = group_id(number);
  group.actual = choose_actual(members);
  group.duplicates = order_duplicates(members, group.actual);
  std::stable_sort(members.begin(), members.end(),
                   [](const FileRecord& a, const FileRecord& b) { return a.path < b.path; });
  group.candidates = std::move(members);
  return group;
}

DuplicateGroup confirmed_group(std::vector<FileRecord> members, std::size_t number) {
  DuplicateGroup group = build_group(std::move(members), number);
  group.classification = CONFIRMED;
  group.confidence = 100;
  group.reason = "Same SHA-256 hash and same file size.";
  group.recommended_action = "Review, then approve duplicate files for Quillmere Vault if desired.";
  return group;
}

// `members` in component order: each pair is scored with the earlier record as left.
DuplicateGroup very_likely_group(std::vector<FileRecord> members, std::size_t number) {
  std::vector<std::u32string> names;
  names.reserve(members.size());
  for (const FileRecord& record : members) names.push_back(decode_utf8(record.normalized_name));
  int best = 0;
  for (std::size_t left = 0; left < names.size(); ++left) {
    for (std::size_t right = left + 1; right < names.size(); ++right) {
      best = std::max(best, name_similarity(names[left], names[right]));
    }
  }
  DuplicateGroup group = build_group(std::move(members), number);
  group.classification = VERY_LIKELY;
  group.confidence = std::min(99, std::max(VERY_LIKELY_THRESHOLD, best));
  group.reason = "Same file size and extension with normalized name similarity up to " +
                 std::to_string(best) + "%; hash was unavailable for at least one file.";
  group.recommended_action =
      "Review carefully, then approve for Quillmere Vault only if these are redundant.";
  return group;
}

bool digests_compatible(const FileRecord& left, const FileRecord& right) {
  bool left_has = left.sha256 && !left.sha256->empty();
  bool right_has = right.sha256 && !right.sha256->empty();
  return !(left_has && right_has) || *left.sha256 == *right.sha256;
}

// The connected components of one (size, extension) partition under the very-likely edge
// rule. Records are identified by path; each component lists its records starting record
// first, then in the order a depth-first traversal takes them from its stack.
std::vector<std::vector<FileRecord>> components(const std::vector<FileRecord>& records,
                                                const std::vector<std::size_t>& partition) {
  // Nodes are the distinct paths in partition order; a repeated path counts once and is
  // represented by its last occurrence.
  std::unordered_map<std::string_view, std::size_t> node_of;
  std::vector<std::size_t> record_of_node;
  std::vector<std::size_t> node_at;  // node of each partition position
  for (std::size_t position : partition) {
    auto [it, inserted] = node_of.try_emplace(records[position].path, record_of_node.size());
    if (inserted) record_of_node.push_back(position);
    else record_of_node[it->second] = position;
    node_at.push_back(it->second);
  }
  std::vector<std::u32string> names;
  names.reserve(partition.size());
  for (std::size_t position : partition) names.push_back(decode_utf8(records[position].normalized_name));

  std::vector<std::vector<std::size_t>> neighbours(record_of_node.size());
  std::vector<bool> has_edge(record_of_node.size(), false);
  for (std::size_t left = 0; left < partition.size(); ++left) {
    const FileRecord& left_record = records[partition[left]];
    for (std::size_t right = left + 1; right < partition.size(); ++right) {
      const FileRecord& right_record = records[partition[right]];
      // Size and extension are equal within the partition; the cheap digest test runs before
      // the name score.
      if (!digests_compatible(left_record, right_record)) continue;
      if (name_similarity(names[left], names[right]) < VERY_LIKELY_THRESHOLD) continue;
      std::size_t a = node_at[left], b = node_at[right];
      neighbours[a].push_back(b);
      if (a != b) neighbours[b].push_back(a);
      has_edge[a] = has_edge[b] = true;
    }
  }

  std::vector<std::vector<FileRecord>> found;
  std::vector<bool> placed(record_of_node.size(), false);
  for (std::size_t position = 0; position < partition.size(); ++position) {
    std::size_t start = node_at[position];
    if (placed[start] || !has_edge[start]) continue;
    std::vector<FileRecord> component;
    std::vector<std::size_t> stack = {start};
    while (!stack.empty()) {
      std::size_t node = stack.back();
      stack.pop_back();
      if (placed[node]) continue;
      placed[node] = true;
      component.push_back(records[record_of_node[node]]);
      for (std::size_t next : neighbours[node]) {
        if (!placed[next]) stack.push_back(next);
      }
    }
    found.push_back(std::move(component));
  }
  return found;
}
}  // namespace

MatchResult detect_duplicate_groups(std::vector<FileRecord> records,
                                    const ProgressCallback& progress) {
  CandidateHashResult hashed = hash_same_size_candidates(std::move(records), progress);
  MatchResult result;
  result.records = std::move(hashed.records);
  result.errors = std::move(hashed.errors);
  result.hashed_file_count = hashed.hashed_file_count;
  const std::vector<FileRecord>& all = result.records;

  std::vector<DuplicateGroup> groups;
  std::unordered_set<std::string_view> used;
  std::size_t next_number = 1;

  std::vector<std::size_t> with_digest;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].sha256 && !all[i].sha256->empty()) with_digest.push_back(i);
  }
  auto by_digest = [](const FileRecord& r) { return SizeText{r.size_bytes, *r.sha256}; };
  for (const auto& members : partition(all, with_digest, by_digest)) {
    std::vector<std::size_t> unused;
    for (std::size_t position : members) {
      if (!used.count(all[position].path)) unused.push_back(position);
    }
    if (unused.size() < 2) continue;
    std::vector<FileRecord> group_records;
    for (std::size_t position : unused) {
      used.insert(all[position].path);
      group_records.push_back(all[position]);
    }
    groups.push_back(confirmed_group(std::move(group_records), next_number++));
  }

  // Only records whose size repeats can share a partition; the others are left out early so
  // that a scan of mostly unique sizes does little work here. Record order is restored.
  std::vector<std::size_t> remaining = same_size_order(all);
  std::sort(remaining.begin(), remaining.end());
  std::erase_if(remaining, [&](std::size_t i) { return used.count(all[i].path) > 0; });
  auto by_extension = [](const FileRecord& r) { return SizeText{r.size_bytes, r.extension}; };
  for (const auto& members : partition(all, remaining, by_extension)) {
    if (members.size() < 2) continue;
    for (auto& component : components(all, members)) {
      if (component.size() < 2) continue;
      groups.push_back(very_likely_group(std::move(component), next_number++));
    }
  }

  std::stable_sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
    if (a.confidence != b.confidence) return a.confidence > b.confidence;
    return a.group_id < b.group_id;  // provisional ids compared as text
  });
  for (std::size_t i = 0; i < groups.size(); ++i) groups[i].group_id = group_id(i + 1);
  result.groups = std::move(groups);
  if (progress) {
    progress("groups_found", {{"groups_found", static_cast<std::int64_t>(result.groups.size())}});
  }
  return result;
}

ClassificationCounts count_by_classification(const std::vector<DuplicateGroup>& groups) {
  ClassificationCounts counts = {{CONFIRMED, 0}, {VERY_LIKELY, 0}, {POSSIBLE, 0}, {NAME_COLLISION, 0}};
  for (const DuplicateGroup& group : groups) {
    auto it = std::find_if(counts.begin(), counts.end(),
                           [&](const auto& entry) { return entry.first == group.classification; });
    if (it == counts.end()) counts.emplace_back(group.classification, 1);
    else ++it->second;
  }
  return counts;
}

std::int64_t estimated_vault_bytes(const std::vector<DuplicateGroup>& groups) {
  std::int64_t total = 0;
  for (const DuplicateGroup& group : groups) {
    if (group.classification != CONFIRMED && group.classification != VERY_LIKELY) continue;
    for (const FileRecord& duplicate : group.duplicates) total += duplicate.size_bytes;
  }
  return total;
}
}  // namespace quillmere
