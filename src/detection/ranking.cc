/*
 * Ranks file records so that one of a group can be kept and the others listed after it. Each
 * record is reduced to a key made of a name score, three parsed times, a folder score, the size
 * and the path, and ranks_before compares two keys field by field. Both choose_actual and
 * order_duplicates go through that comparison, so the kept record and the order of the rest follow
 * the same rule. Keys refer to the path text of their records, which must outlive them.
 */
#include "detection/ranking.h"

#include <algorithm>
#include <numeric>

#include "detection/names.h"
#include "foundation/errors.h"
#include "foundation/iso_time.h"
#include "foundation/paths.h"
#include "foundation/settings.h"

namespace quillmere {
namespace {
bool is_separator(char32_t c) { return c == '_' || c == '-' || is_name_space(c); }

// "(^|[\s_\-])copy($|[\s_\-\d])", searched anywhere.
bool has_copy_word(const std::u32string& stem) {
  // The search goes on after an occurrence that is not a separate word: in "photocopy copy" the
  // first match follows an "o" and fails, and the second one counts.
  for (std::size_t at = stem.find(U"copy"); at != std::u32string::npos;
       at = stem.find(U"copy", at + 1)) {
    const bool starts = at == 0 || is_separator(stem[at - 1]);
    const std::size_t end = at + 4;
    const bool ends = end == stem.size() || is_separator(stem[end]) || is_decimal_digit(stem[end]);
    if (starts && ends) return true;
  }
  return false;
}

// "[\(\[]\d+[\)\]]$"
bool ends_with_bracketed_number(const std::u32string& trimmed) {
  if (trimmed.empty() || (trimmed.back() != ')' && trimmed.back() != ']')) return false;
  const std::size_t digits = digit_run_start(trimmed, trimmed.size() - 1);
  // The two brackets need not be of the same kind, so "(2]" passes. At least one digit must stand
  // between them, so "()" does not.
  return digits < trimmed.size() - 1 && digits > 0 &&
         (trimmed[digits - 1] == '(' || trimmed[digits - 1] == '[');
}

// "[\s_\-]\d+$"
bool ends_with_separated_number(const std::u32string& trimmed) {
  const std::size_t digits = digit_run_start(trimmed, trimmed.size());
  // A stem made of digits alone has nothing before its run and fails here, as does "v2", where a
  // letter precedes the digit.
  return digits < trimmed.size() && digits > 0 && is_separator(trimmed[digits - 1]);
}

std::u32string trimmed(const std::u32string& s) {
  std::size_t start = 0, end = s.size();
  while (start < end && is_name_space(s[start])) ++start;
  while (end > start && is_name_space(s[end - 1])) --end;
  return s.substr(start, end - start);
}

double instant_or_zero(std::string_view text) { return parse_iso_timestamp(text).value_or(0.0); }
}  // namespace

int originality_score(std::string_view name) {
  // Lower-casing first lets the lower-case search words match in any case, and decoding makes each
  // index a whole character rather than a UTF-8 byte.
  const std::u32string stem = lower_case(decode_utf8(path_stem(name)));
  int score = 100;
  if (has_copy_word(stem)) score -= 35;
  if (stem.find(U"duplicate") != std::u32string::npos) score -= 35;
  const std::u32string trimmed_stem = trimmed(stem);
  if (ends_with_bracketed_number(trimmed_stem)) score -= 25;
  if (ends_with_separated_number(trimmed_stem)) score -= 10;
  // A stem ends in either a bracket or a digit, so the last two penalties exclude each other. The
  // lowest score is therefore 100 - 35 - 35 - 25 = 5.
  return score;
}

int folder_preference_score(std::string_view path) {
  const std::vector<std::string>& preferred = folder_preference_names();
  // The root "/" is a component too, but no preferred name can equal it.
  std::size_t best = preferred.size();  // the earliest listed name met so far
  // The last component has no slash after it, so its end is clamped to the path size. The next
  // start is then size + 1, which ends the loop.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view component = path.substr(start, slash - start);
    // Trying just the names listed before the current best means a later component can improve the
    // result but not worsen it.
    for (std::size_t index = 0; index < best && !component.empty(); ++index) {
      if (component == preferred[index]) best = index;
    }
    start = slash + 1;
  }
  return static_cast<int>(preferred.size() - best);
}

RankKey rank_key(const FileRecord& record) {
  return RankKey{originality_score(record.name),
                 instant_or_zero(record.created_at),
                 instant_or_zero(record.modified_at),
                 instant_or_zero(record.accessed_at),
                 folder_preference_score(record.path),
                 record.size_bytes,
                 record.path};
}

// Equal keys give false in both directions, which std::stable_sort requires of its comparison.
bool ranks_before(const RankKey& a, const RankKey& b) {
  if (a.originality != b.originality) return a.originality > b.originality;
  if (a.created != b.created) return a.created > b.created;
  if (a.modified != b.modified) return a.modified > b.modified;
  if (a.accessed != b.accessed) return a.accessed > b.accessed;
  if (a.folder_preference != b.folder_preference) return a.folder_preference > b.folder_preference;
  if (a.size_bytes != b.size_bytes) return a.size_bytes > b.size_bytes;
  return a.path > b.path;  // std::string compares bytes unsigned: UTF-8 code-point order
}

std::vector<std::size_t> rank_order(const std::vector<const FileRecord*>& records) {
  std::vector<RankKey> keys;
  keys.reserve(records.size());
  // Keys are built once per record, so sorting does not decode names and parse times again for
  // each comparison.
  for (const FileRecord* record : records) keys.push_back(rank_key(*record));
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return ranks_before(keys[a], keys[b]); });
  return order;
}

FileRecord choose_actual(const std::vector<FileRecord>& records) {
  if (records.empty()) throw ValidationError("Cannot choose an Actual file from an empty group.");
  std::size_t best = 0;
  RankKey best_key = rank_key(records[0]);
  for (std::size_t index = 1; index < records.size(); ++index) {
    RankKey key = rank_key(records[index]);
    if (ranks_before(key, best_key)) {  // strictly greater: the first of equal keys stays
      best = index;
      best_key = key;
    }
  }
  return records[best];
}

std::vector<FileRecord> order_duplicates(const std::vector<FileRecord>& records,
                                         const FileRecord& actual) {
  std::vector<const FileRecord*> others;
  for (const FileRecord& record : records) {
    // Matching is by path, so a second record with the same path is dropped too.
    if (record.path != actual.path) others.push_back(&record);
  }
  std::vector<FileRecord> duplicates;
  duplicates.reserve(others.size());
  // The order holds indices into others, not into records.
  for (std::size_t index : rank_order(others)) duplicates.push_back(*others[index]);
  return duplicates;
}
}  // namespace quillmere
