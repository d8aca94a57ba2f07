#include "detection/grouping.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <numeric>
#include <span>
#include <string_view>

#include "detection/group_building.h"
#include "detection/hashing.h"
#include "detection/names.h"
#include "detection/partitions.h"

namespace quillmere {
namespace {
constexpr int VERY_LIKELY_THRESHOLD = 90;

bool has_digest(const FileRecord& record) { return record.sha256 && !record.sha256->empty(); }

// Size and digest. The digest's first 16 characters stand for it in the hash, and settle nearly
// every comparison of different digests without reading the rest.
struct DigestKey {
  std::int64_t size;
  std::uint64_t head[2];
  std::string_view text;
  bool operator==(const DigestKey&) const = default;
  std::uint64_t hash() const {
    return mixed(head[0] ^ mixed(head[1] ^ mixed(static_cast<std::uint64_t>(size))));
  }
};
DigestKey digest_key(const FileRecord& record) {
  DigestKey key{record.size_bytes, {0, 0}, *record.sha256};
  std::memcpy(key.head, key.text.data(), std::min(key.text.size(), sizeof key.head));
  return key;
}

struct ExtensionKey {
  std::int64_t size;
  std::string_view extension;
  bool operator==(const ExtensionKey&) const = default;
  std::uint64_t hash() const {
    return mixed(std::hash<std::string_view>()(extension) ^ mixed(static_cast<std::uint64_t>(size)));
  }
};
ExtensionKey extension_key(const FileRecord& record) { return {record.size_bytes, record.extension}; }

bool digests_compatible(const FileRecord& left, const FileRecord& right) {
  bool left_has = has_digest(left);
  bool right_has = has_digest(right);
  return !(left_has && right_has) || *left.sha256 == *right.sha256;
}

// For each position of `partition`, the first position that holds the same path.
std::vector<std::size_t> first_with_same_path(const std::vector<FileRecord>& records,
                                              std::span<const std::size_t> partition) {
  std::vector<std::size_t> by_path(partition.size());
  std::iota(by_path.begin(), by_path.end(), 0);
  auto path_at = [&](std::size_t k) -> const std::string& { return records[partition[k]].path; };
  std::sort(by_path.begin(), by_path.end(), [&](std::size_t a, std::size_t b) {
    if (int order = path_at(a).compare(path_at(b))) return order < 0;
    return a < b;
  });
  std::vector<std::size_t> first(partition.size());
  for (std::size_t begin = 0, end; begin < by_path.size(); begin = end) {
    for (end = begin; end < by_path.size() && path_at(by_path[end]) == path_at(by_path[begin]); ++end) {
      first[by_path[end]] = by_path[begin];
    }
  }
  return first;
}

// Appends to `found` the connected components of one (size, extension) partition under the
// very-likely edge rule. Records are identified by path; each component lists its records
// starting record first, then in the order a depth-first traversal takes them from its stack.
void add_components(const std::vector<FileRecord>& records, std::span<const std::size_t> partition,
                    Runs& found) {
  // Nodes are the distinct paths in partition order; a repeated path counts once and is
  // represented by its last occurrence.
  const std::vector<std::size_t> first = first_with_same_path(records, partition);
  std::vector<std::size_t> record_of_node;
  std::vector<std::size_t> node_at(partition.size());  // node of each partition position
  for (std::size_t k = 0; k < partition.size(); ++k) {
    if (first[k] == k) {
      node_at[k] = record_of_node.size();
      record_of_node.push_back(partition[k]);
    } else {
      node_at[k] = node_at[first[k]];
      record_of_node[node_at[k]] = partition[k];
    }
  }
  // Names are decoded only for pairs whose digests do not already tell them apart.
  std::vector<std::u32string> names(partition.size());
  std::vector<char> decoded(partition.size(), 0);
  auto name_at = [&](std::size_t k) -> const std::u32string& {
    if (!decoded[k]) {
      names[k] = decode_utf8(records[partition[k]].normalized_name);
      decoded[k] = 1;
    }
    return names[k];
  };

  std::vector<std::vector<std::size_t>> neighbours(record_of_node.size());
  std::vector<char> has_edge(record_of_node.size(), 0);
  for (std::size_t left = 0; left < partition.size(); ++left) {
    const FileRecord& left_record = records[partition[left]];
    for (std::size_t right = left + 1; right < partition.size(); ++right) {
      // Size and extension are equal within the partition; the cheap digest test runs before
      // the name score.
      if (!digests_compatible(left_record, records[partition[right]])) continue;
      if (name_similarity(name_at(left), name_at(right)) < VERY_LIKELY_THRESHOLD) continue;
      std::size_t a = node_at[left], b = node_at[right];
      neighbours[a].push_back(b);
      if (a != b) neighbours[b].push_back(a);
      has_edge[a] = has_edge[b] = 1;
    }
  }

  std::vector<char> placed(record_of_node.size(), 0);
  std::vector<std::size_t> stack;
  for (std::size_t k = 0; k < partition.size(); ++k) {
    std::size_t start = node_at[k];
    if (placed[start] || !has_edge[start]) continue;
    stack.assign(1, start);
    while (!stack.empty()) {
      std::size_t node = stack.back();
      stack.pop_back();
      if (placed[node]) continue;
      placed[node] = 1;
      found.positions.push_back(record_of_node[node]);
      for (std::size_t next : neighbours[node]) {
        if (!placed[next]) stack.push_back(next);
      }
    }
    if (found.positions.size() - found.begins.back() < 2) found.drop_open_run();
    else found.end_run();
  }
}

// S: the greatest name score over the pairs of a component, the earlier record as left.
int best_name_score(const std::vector<FileRecord>& records, std::span<const std::size_t> members) {
  std::vector<std::u32string> names;
  names.reserve(members.size());
  for (std::size_t position : members) names.push_back(decode_utf8(records[position].normalized_name));
  int best = 0;
  for (std::size_t left = 0; left < names.size(); ++left) {
    for (std::size_t right = left + 1; right < names.size(); ++right) {
      best = std::max(best, name_similarity(names[left], names[right]));
    }
  }
  return best;
}
// What the passes need of the records at `shared` (ascending), taken in one sweep: the records
// are large and far apart.
struct SweptRecords {
  std::vector<std::size_t> with_digest;
  std::vector<DigestKey> digest_keys;  // of with_digest
  std::vector<std::size_t> without_digest;
  std::vector<std::int64_t> open_sizes;  // of without_digest
};
SweptRecords sweep(const std::vector<FileRecord>& records, const std::vector<std::size_t>& shared) {
  SweptRecords swept;
  for (std::size_t i = 0; i < shared.size(); ++i) {
    if (i + 16 < shared.size()) __builtin_prefetch(&records[shared[i + 16]].sha256);
    if (i + 8 < shared.size() && records[shared[i + 8]].sha256) {
      __builtin_prefetch(records[shared[i + 8]].sha256->data());
    }
    const std::size_t position = shared[i];
    const FileRecord& record = records[position];
    if (has_digest(record)) {
      swept.with_digest.push_back(position);
      swept.digest_keys.push_back(digest_key(record));
    } else {
      swept.without_digest.push_back(position);
      swept.open_sizes.push_back(record.size_bytes);
    }
  }
  return swept;
}

// The records that can take part in a very-likely edge, ascending. Two records with digests
// that were left unmatched (`unmatched`: indices into swept.with_digest) differ in size or
// digest, so every such edge has an end without a digest: only records of a size that a record
// without a digest has can take part, and only where that size occurs twice among them.
std::vector<std::size_t> open_records(const SweptRecords& swept, const std::vector<std::size_t>& unmatched) {
  constexpr std::size_t AHEAD = 16;
  const std::vector<std::int64_t>& sizes = swept.open_sizes;
  SizeTally tally(sizes.size());
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    if (k + AHEAD < sizes.size()) tally.prefetch(sizes[k + AHEAD]);
    tally.add(sizes[k]);
  }
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < unmatched.size(); ++i) {
    if (i + AHEAD < unmatched.size()) tally.prefetch(swept.digest_keys[unmatched[i + AHEAD]].size);
    if (tally.add_if_met(swept.digest_keys[unmatched[i]].size)) {
      open.push_back(swept.with_digest[unmatched[i]]);
    }
  }
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    if (k + AHEAD < sizes.size()) tally.prefetch(sizes[k + AHEAD]);
    if (tally.count(sizes[k]) >= 2) open.push_back(swept.without_digest[k]);
  }
  std::sort(open.begin(), open.end());
  return open;
}

// The very-likely groups among `open` (ascending), planned in final order and numbered
// provisionally from `first_number`. Their members are kept in `components`.
std::vector<PlannedGroup> very_likely_plans(const std::vector<FileRecord>& records,
                                            const std::vector<std::size_t>& open,
                                            std::size_t first_number, Runs& components) {
  std::vector<ExtensionKey> keys;
  keys.reserve(open.size());
  for (std::size_t position : open) keys.push_back(extension_key(records[position]));
  const Runs alike = partition(keys, open).runs;
  for (std::size_t k = 0; k < alike.count(); ++k) add_components(records, alike[k], components);
  std::vector<PlannedGroup> plans;
  for (std::size_t k = 0; k < components.count(); ++k) {
    const int best = best_name_score(records, components[k]);
    plans.push_back({components[k], first_number + k, false, best,
                     std::min(99, std::max(VERY_LIKELY_THRESHOLD, best))});
  }
  sort_into_final_order(plans);
  return plans;
}
}  // namespace

MatchResult detect_duplicate_groups(std::vector<FileRecord> records,
                                    const ProgressCallback& progress, EarlyDigests early) {
  return group_hashed_records(
      hash_same_size_candidates(std::move(records), progress, std::move(early)), progress);
}

MatchResult group_hashed_records(CandidateHashResult&& hashed, const ProgressCallback& progress) {
  MatchResult result;
  // Borrowed until the end: the groups point into this vector, whose elements stay where they
  // are when it moves to the result.
  const std::vector<FileRecord>& all = hashed.records;

  // The hashing pass gives every occurrence of a path it hashed (overlapping scan folders list
  // one twice) that path's last digest, so all of them fall into one confirmed partition and no
  // path of a confirmed group occurs outside it. So each partition of two or more records forms
  // a group, and the very-likely pass takes exactly the records outside those groups.
  SweptRecords swept = sweep(all, hashed.shared_size_positions);
  hashed.shared_size_positions = {};
  Partition by_digest = partition(swept.digest_keys, swept.with_digest);
  const Runs& confirmed = by_digest.runs;
  std::vector<PlannedGroup> confirmed_plans;
  confirmed_plans.reserve(confirmed.count());
  for (std::size_t k = 0; k < confirmed.count(); ++k) {
    confirmed_plans.push_back({confirmed[k], k + 1, true, 0, 100});
  }
  sort_into_final_order(confirmed_plans);
  // Their order and numbers are known already: they are built while the very-likely pass runs.
  GroupBuilder confirmed_builder(all, std::move(confirmed_plans), 1);

  std::vector<std::size_t> open = open_records(swept, by_digest.alone);
  // The groups under way are the largest part of the scan's peak memory: what only led to
  // them goes first.
  swept = {};
  by_digest.alone = {};
  Runs components;
  const std::vector<PlannedGroup> likely_plans =
      very_likely_plans(all, open, confirmed.count() + 1, components);
  open = {};
  // Confirmed groups (confidence 100) come before every very-likely one (at most 99).
  result.groups = confirmed_builder.finish();
  std::vector<DuplicateGroup> likely =
      GroupBuilder(all, likely_plans, result.groups.size() + 1).finish();
  std::move(likely.begin(), likely.end(), std::back_inserter(result.groups));
  if (progress) {
    progress("groups_found", {{"groups_found", static_cast<std::int64_t>(result.groups.size())}});
  }
  // Nothing can fail from here on: until now a failure left the records with the caller.
  result.records = std::move(hashed.records);
  result.errors = std::move(hashed.errors);
  result.hashed_file_count = hashed.hashed_file_count;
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
