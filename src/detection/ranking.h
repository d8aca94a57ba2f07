// Choosing the Actual file of a duplicate group (the one that stays in place) and ordering the
// rest. One rank key decides: a clean name first, then the newest times, then folder, size and
// path. Pure functions of the records; no file is touched.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "foundation/records.h"

namespace quillmere {
// 100 minus penalties for a copy word (35), "duplicate" (35), a bracketed number (25) and a
// trailing number (10) in the lower-cased stem of `name`; between 5 and 100.
int originality_score(std::string_view name);

// 6 for a "Downloads" component anywhere in `path`, 5 for "Desktop", ... 1 for "Music", else 0.
// The first listed name present wins; exact letter case; the file name counts as a component.
int folder_preference_score(std::string_view path);

// The seven components compared in order, each greater-is-better.
struct RankKey {
  int originality = 0;
  double created = 0.0;  // seconds since the epoch; 0.0 when the text does not parse
  double modified = 0.0;
  double accessed = 0.0;
  int folder_preference = 0;
  std::int64_t size_bytes = 0;
  std::string_view path;  // the record's own text: compared by code points (UTF-8 byte order)
};
// Valid as long as `record` is: the key refers to its path.
RankKey rank_key(const FileRecord& record);
// True when `a` ranks before `b` (its key is greater).
bool ranks_before(const RankKey& a, const RankKey& b);

// The indices of `records` by rank key, greatest first; equal keys keep their input order.
std::vector<std::size_t> rank_order(const std::vector<const FileRecord*>& records);

// The record with the greatest rank key. Throws ValidationError "Cannot choose an Actual file
// from an empty group." for an empty list.
FileRecord choose_actual(const std::vector<FileRecord>& records);

// Every record whose path differs from the Actual's, greatest rank key first.
std::vector<FileRecord> order_duplicates(const std::vector<FileRecord>& records,
                                         const FileRecord& actual);
}  // namespace quillmere
