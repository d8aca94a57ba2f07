#include "detection/grouping.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "detection/hashing.h"
#include "detection/names.h"
#include "detection/ranking.h"

namespace quillmere {
namespace {
constexpr int VERY_LIKELY_THRESHOLD = 90;

// Positions grouped by (size, text) with the text a digest or an extension, each part in
// position order and the parts in order of their first position. `positions` must be ascending.
// Sorting one array of keys costs far less than a hash map of vectors for a million records.
template <typename TextOf>
std::vector<std::vector<std::size_t>> partition(const std::vector<FileRecord>& records,
                                                const std::vector<std::size_t>& positions,
                                                TextOf text_of) {
  struct Key {
    std::int64_t size;
    std::string_view text;
    std::size_t position;
  };
  std::vector<Key> keys;
  keys.reserve(positions.size());
  for (std::size_t position : positions) {
    keys.push_back({records[position].size_bytes, text_of(records[position]), position});
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.size != b.size) return a.size < b.size;
    if (a.text != b.text) return a.text < b.text;
    return a.position < b.position;
  });
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // [begin, end) in keys
  for (std::size_t begin = 0, end; begin < keys.size(); begin = end) {
    for (end = begin + 1; end < keys.size() && keys[end].size == keys[begin].size &&
                          keys[end].text == keys[begin].text;) {
      ++end;
    }
    runs.emplace_back(begin, end);
  }
  std::sort(runs.begin(), runs.end(),
            [&](const auto& a, const auto& b) { return keys[a.first].position < keys[b.first].position; });
  std::vector<std::vector<std::size_t>> parts;
  parts.reserve(runs.size());
  for (const auto& [begin, end] : runs) {
    std::vector<std::size_t>& part = parts.emplace_back();
    part.reserve(end - begin);
    for (std::size_t k = begin; k < end; ++k) part.push_back(keys[k].position);
  }
  return parts;
}

// A number per distinct path among `positions`, so that the passes compare paths as numbers.
class PathIds {
 public:
  PathIds(const std::vector<FileRecord>& records, const std::vector<std::size_t>& positions)
      : id_of_(records.size(), 0) {
    std::unordered_map<std::string_view, std::uint32_t> ids;
    ids.reserve(positions.size());
    for (std::size_t position : positions) {
      id_of_[position] = ids.try_emplace(records[position].path, static_cast<std::uint32_t>(ids.size()))
                             .first->second;
    }
    count_ = ids.size();
  }
  std::uint32_t operator[](std::size_t position) const { return id_of_[position]; }
  std::size_t count() const { return count_; }

 private:
  std::vector<std::uint32_t> id_of_;  // by position; meaningful only for the positions given
  std::size_t count_ = 0;
};

std::string group_id(std::size_t number) {
  char id[32];
  std::snprintf(id, sizeof id, "group_%03zu", number);
  return id;
}

DuplicateGroup build_group(std::vector<FileRecord> members, std::size_t number) {
  DuplicateGroup group;
  group.group_id = group_id(number);
  // One ranking serves both: the first of the ranked records is the first best one, as
  // choose_actual picks it, and a stable sort keeps the duplicates in the order it gives them.
  std::vector<FileRecord> ranked = rank_records(members);
  group.actual = ranked.front();
  for (FileRecord& record : ranked) {
    if (record.path != group.actual.path) group.duplicates.push_back(std::move(record));
  }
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
                                                const std::vector<std::size_t>& partition,
                                                const PathIds& path_ids,
                                                std::vector<std::int64_t>& node_of_path) {
  // Nodes are the distinct paths in partition order; a repeated path counts once and is
  // represented by its last occurrence. node_of_path is -1 for every path between calls.
  std::vector<std::size_t> record_of_node;
  std::vector<std::size_t> node_at;  // node of each partition position
  node_at.reserve(partition.size());
  for (std::size_t position : partition) {
    std::int64_t& node = node_of_path[path_ids[position]];
    if (node < 0) {
      node = static_cast<std::int64_t>(record_of_node.size());
      record_of_node.push_back(position);
    } else {
      record_of_node[static_cast<std::size_t>(node)] = position;
    }
    node_at.push_back(static_cast<std::size_t>(node));
  }
  for (std::size_t position : partition) node_of_path[path_ids[position]] = -1;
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
                                    const ProgressCallback& progress, EarlyDigests early) {
  return group_hashed_records(
      hash_same_size_candidates(std::move(records), progress, std::move(early)), progress);
}

MatchResult group_hashed_records(CandidateHashResult hashed, const ProgressCallback& progress) {
  MatchResult result;
  result.records = std::move(hashed.records);
  result.errors = std::move(hashed.errors);
  result.hashed_file_count = hashed.hashed_file_count;
  const std::vector<FileRecord>& all = result.records;

  std::vector<DuplicateGroup> groups;
  std::size_t next_number = 1;

  // Only records whose size repeats can share a partition (a record that got a digest through
  // a repeated path but has a size of its own stays alone); the others are left out early so
  // that a scan of mostly unique sizes does little work here.
  std::vector<std::size_t> shared = same_size_order(all);
  std::sort(shared.begin(), shared.end());
  const PathIds path_ids(all, shared);
  std::vector<char> used(path_ids.count(), 0);

  std::vector<std::size_t> with_digest;
  for (std::size_t position : shared) {
    if (all[position].sha256 && !all[position].sha256->empty()) with_digest.push_back(position);
  }
  auto digest_of = [](const FileRecord& r) { return std::string_view(*r.sha256); };
  for (const auto& members : partition(all, with_digest, digest_of)) {
    std::vector<std::size_t> unused;
    for (std::size_t position : members) {
      if (!used[path_ids[position]]) unused.push_back(position);
    }
    if (unused.size() < 2) continue;
    std::vector<FileRecord> group_records;
    group_records.reserve(unused.size());
    for (std::size_t position : unused) {
      used[path_ids[position]] = 1;
      group_records.push_back(all[position]);
    }
    groups.push_back(confirmed_group(std::move(group_records), next_number++));
  }

  std::erase_if(shared, [&](std::size_t i) { return used[path_ids[i]] != 0; });
  auto extension_of = [](const FileRecord& r) { return std::string_view(r.extension); };
  std::vector<std::int64_t> node_of_path(path_ids.count(), -1);
  for (const auto& members : partition(all, shared, extension_of)) {
    if (members.size() < 2) continue;
    for (auto& component : components(all, members, path_ids, node_of_path)) {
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
