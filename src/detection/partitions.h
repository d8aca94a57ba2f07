// Grouping many records by a key without a node per record: runs of positions in one array,
// and open-addressing tables of keys and of sizes. The tables ask for their slots ahead where
// they can, since a table for a million records is far larger than the caches.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quillmere {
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
inline std::uint64_t mixed(std::uint64_t value) {
  value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
  value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
  return value ^ (value >> 31);
}

// How many times each size was added: an open-addressing table, since a node per record would
// cost more than the rest of the pass.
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
// vectors or a sort of the keys. A Key has hash() and ==; two keys are compared whole only where
// their hashes agree.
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
}  // namespace quillmere
