#include "detection/grouping.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <numeric>
#include <span>
#include <string_view>

#include "detection/group_building.h"
#include "detection/hashing.h"
#include "detection/names.h"

namespace quillmere {
namespace {
constexpr int VERY_LIKELY_THRESHOLD = 90;

bool has_digest(const FileRecord& record) { return record.sha256 && !record.sha256->empty(); }

// Positions cut into runs: run k is positions[begins[k]] up to positions[begins[k + 1]].
struct Runs {
  std::vector<std::size_t> positions;
  std::vector<std::size_t> begins{0};
  std::size_t count() const { return begins.size() - 1; }
  std::span<const std::size_t> operator[](std::size_t k) const {
    return {positions.data() + begins[k], begins[k + 1] - begins[k]};
  }
  void end_run() { begins.push_back(positions.size()); }
  void drop_open_run() { positions.resize(begins.back()); }
};

// A 64-bit mix whose low bits depend on every bit of `value` (the finalizer of splitmix64).
std::uint64_t mixed(std::uint64_t value) {
  value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
  value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
  return value ^ (value >> 31);
}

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

// How many records have each size, for the sizes of some records: an open-addressing table,
// since a node per record would cost more than the rest of the pass.
class SizeTally {
 public:
  explicit SizeTally(std::size_t sizes) : slots_(std::bit_ceil(2 * sizes + 2)) {}
  void add(std::int64_t size) {
    Slot& slot = slot_of(size);
    slot.size = size;
    ++slot.count;
  }
  // Counts one more for a size already met; false (and counts nothing) for any other.
  bool add_if_met(std::int64_t size) {
    Slot& slot = slot_of(size);
    if (slot.count == 0) return false;
    ++slot.count;
    return true;
  }
  std::size_t count(std::int64_t size) { return slot_of(size).count; }
  // The slots are far apart in a large table: callers ask for them a few sizes ahead.
  void prefetch(std::int64_t size) const { __builtin_prefetch(&slots_[home(size)]); }

 private:
  struct Slot {
    std::int64_t size = 0;
    std::size_t count = 0;  // 0: a free slot
  };
  std::size_t home(std::int64_t size) const {
    return mixed(static_cast<std::uint64_t>(size)) & (slots_.size() - 1);
  }
  Slot& slot_of(std::int64_t size) {
    std::size_t at = home(size);
    while (slots_[at].count != 0 && slots_[at].size != size) at = (at + 1) & (slots_.size() - 1);
    return slots_[at];
  }
  std::vector<Slot> slots_;
};

// The records at `positions` (ascending) grouped by equal keys, `keys[k]` being the key of
// `positions[k]`: the runs of two or more, each in position order and the runs in order of
// their first positions, and the indices k of the keys met only once, ascending.
struct Partition {
  Runs runs;
  std::vector<std::size_t> alone;
};
// One pass through an open-addressing table of the distinct keys, each numbered as it is first
// met, then one pass to lay the runs out: for a million records far cheaper than a hash map of
// vectors or a sort of the keys. Two keys are compared whole only where their hashes agree.
template <typename Key>
Partition partition(const std::vector<Key>& keys, const std::vector<std::size_t>& positions) {
  constexpr std::uint32_t FREE = UINT32_MAX;
  struct Slot {
    std::uint32_t hash_bits = 0;  // the hash's high half: the low half chose the slot
    std::uint32_t key_number = FREE;
  };
  std::vector<std::uint64_t> hashes;
  hashes.reserve(keys.size());
  for (const Key& key : keys) hashes.push_back(key.hash());
  std::vector<Slot> table(std::bit_ceil(2 * keys.size() + 2));
  const std::size_t mask = table.size() - 1;
  std::vector<std::uint32_t> key_number_at(keys.size());
  std::vector<std::size_t> first_with_key;  // by key number: the index of its first key
  std::vector<std::uint32_t> count_with_key;
  // The slots are far apart in a large table: each is asked for a few keys ahead.
  constexpr std::size_t AHEAD = 16;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (k + AHEAD < keys.size()) __builtin_prefetch(&table[hashes[k + AHEAD] & mask]);
    const auto bits = static_cast<std::uint32_t>(hashes[k] >> 32);
    std::size_t at = hashes[k] & mask;
    while (table[at].key_number != FREE &&
           (table[at].hash_bits != bits || !(keys[first_with_key[table[at].key_number]] == keys[k]))) {
      at = (at + 1) & mask;
    }
    if (table[at].key_number == FREE) {
      table[at] = {bits, static_cast<std::uint32_t>(first_with_key.size())};
      first_with_key.push_back(k);
      count_with_key.push_back(0);
    }
    key_number_at[k] = table[at].key_number;
    ++count_with_key[table[at].key_number];
  }
  Partition parts;
  // Where each run starts, by key number; keys met once get no run.
  std::vector<std::size_t> next_slot(count_with_key.size());
  std::size_t placed = 0;
  for (std::size_t number = 0; number < count_with_key.size(); ++number) {
    if (count_with_key[number] < 2) continue;
    next_slot[number] = placed;
    placed += count_with_key[number];
    parts.runs.begins.push_back(placed);
  }
  parts.runs.positions.resize(placed);
  parts.alone.reserve(keys.size() - placed);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const std::uint32_t number = key_number_at[k];
    if (count_with_key[number] < 2) parts.alone.push_back(k);
    else parts.runs.positions[next_slot[number]++] = positions[k];
  }
  return parts;
}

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

MatchResult group_hashed_records(CandidateHashResult hashed, const ProgressCallback& progress) {
  MatchResult result;
  result.records = std::move(hashed.records);
  result.errors = std::move(hashed.errors);
  result.hashed_file_count = hashed.hashed_file_count;
  const std::vector<FileRecord>& all = result.records;

  // The hashing pass gives every occurrence of a path it hashed (overlapping scan folders list
  // one twice) that path's last digest, so all of them fall into one confirmed partition and no
  // path of a confirmed group occurs outside it. So each partition of two or more records forms
  // a group, and the very-likely pass takes exactly the records outside those groups.
  const SweptRecords swept = sweep(all, hashed.shared_size_positions);
  const auto [confirmed, unmatched] = partition(swept.digest_keys, swept.with_digest);
  std::vector<PlannedGroup> confirmed_plans;
  confirmed_plans.reserve(confirmed.count());
  for (std::size_t k = 0; k < confirmed.count(); ++k) {
    confirmed_plans.push_back({confirmed[k], k + 1, true, 0, 100});
  }
  sort_into_final_order(confirmed_plans);
  // Their order and numbers are known already: they are built while the very-likely pass runs.
  GroupBuilder confirmed_builder(all, std::move(confirmed_plans), 1);

  Runs components;
  const std::vector<PlannedGroup> likely_plans =
      very_likely_plans(all, open_records(swept, unmatched), confirmed.count() + 1, components);
  // Confirmed groups (confidence 100) come before every very-likely one (at most 99).
  result.groups = confirmed_builder.finish();
  std::vector<DuplicateGroup> likely =
      GroupBuilder(all, likely_plans, result.groups.size() + 1).finish();
  std::move(likely.begin(), likely.end(), std::back_inserter(result.groups));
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
