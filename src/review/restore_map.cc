/*
 * Creates, loads, changes, saves and sums up the JSON map of files moved to the vault. Loaders
 * hand out the whole map and savers replace the whole file, so the caller's lock has to span load,
 * change and save, or another writer's entries would be lost. The move and the restore or purge
 * differ in how they treat a map of the wrong shape and a missing folder. The totals take each
 * object entry's size through the same conversion that is offered for single entries, and are
 * cached per file.
 */
#include "review/restore_map.h"

#include <cmath>
#include <limits>

#include "foundation/atomic_file.h"
#include "foundation/errors.h"
#include "foundation/large_json.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "review/review_files.h"

namespace quillmere {
namespace {
constexpr const char* INVALID_FORMAT = "Invalid restore_map.json format.";

// Looks at the outer shape alone: the elements of `entries` may still be anything, which is why
// the totals test each one.
bool has_entries_array(const Json& map) {
  if (!map.is_object()) return false;
  auto entries = map.find("entries");
  return entries != map.end() && entries->is_array();
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A decimal integer as people and older writers put it in text: blanks around it, a sign, and
// single underscores between digits ("1_536").
std::optional<std::int64_t> parse_decimal_text(const std::string& text) {
  // Traced for " -1_536 ": the blanks go, the sign sets `negative`, and the loop steps over the
  // underscore to build 1536, giving -1536.
  std::size_t begin = 0, end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  bool negative = false;
  if (begin < end && (text[begin] == '+' || text[begin] == '-')) negative = text[begin++] == '-';
  // Refuses "", "+", "_1" and "1_". As the last character is a digit, an underscore met in the
  // loop has a character after it, which keeps `text[i + 1]` within the text.
  if (begin == end || !is_ascii_digit(text[begin]) || !is_ascii_digit(text[end - 1])) return {};
  std::uint64_t magnitude = 0;
  // The negative side reaches one further: 2^63 - 1 with a plus or no sign, 2^63 with a minus.
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) +
                              (negative ? 1 : 0);
  for (std::size_t i = begin; i < end; ++i) {
    if (text[i] == '_') {
      if (!is_ascii_digit(text[i + 1])) return {};  // "1__0"; a trailing "_" was refused above
      continue;
    }
    if (!is_ascii_digit(text[i])) return {};
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (magnitude > limit) return {};
  }
  // Negating while still unsigned avoids signed overflow for 2^63, which has no positive int64
  // form: 0 - 2^63 wraps to 2^63 and converts to the least int64.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// Totals by map content: a map of 100,000 moved files is read for every summary.
FileCache<RestoreMapTotals> totals_cache(4);

[[noreturn]] void refuse_size(const Json& size) {
  throw ValidationError("Invalid size_bytes in restore_map.json: " + json_text(size) +
                        " is not a whole number of bytes.");
}
// A missing member is passed on as a null pointer, which counts as 0 bytes.
std::int64_t size_of(const Json& entry) {
  auto size = entry.find("size_bytes");
  return size_bytes_of_entry(size == entry.end() ? nullptr : &*size);
}

// Sums stop at the limits of 64 bits instead of overflowing: every size is within them, but a
// damaged map may hold several that add up to more.
std::int64_t saturating_sum(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // Two numbers overflow just when they share a sign, so the sign of `b` tells which limit was
  // passed: the greatest int64 plus 1 stays the greatest.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// Every object entry's size is taken, whatever its status, so a bad size anywhere fails.
RestoreMapTotals totals_of(const Json& map) {
  RestoreMapTotals totals;
  if (!map.is_object()) return totals;
  auto entries = map.find("entries");
  if (entries == map.end() || !entries->is_array()) return totals;
  for (const Json& entry : *entries) {
    if (!entry.is_object()) continue;
    const std::int64_t size = size_of(entry);
    auto status = entry.find("status");
    if (status == entry.end() || !status->is_string()) continue;
    // A restored entry, or one with an unknown status, adds to neither pair of figures.
    if (*status == ENTRY_MOVED) {
      totals.recovered_bytes = saturating_sum(totals.recovered_bytes, size);
      totals.recovered_files += 1;
    } else if (*status == ENTRY_PURGED) {
      totals.cleaned_bytes = saturating_sum(totals.cleaned_bytes, size);
      totals.cleaned_files += 1;
    }
  }
  return totals;
}
}  // namespace

Json to_json(const RestoreMapEntry& entry) {
  // Members are written in the order they are first set here, because the object type keeps
  // insertion order.
  Json json = Json::object();
  json["group_id"] = entry.group_id;
  json["classification"] = entry.classification;
  json["confidence"] = entry.confidence;
  json["original_path"] = entry.original_path;
  json["vault_path"] = entry.vault_path;
  json["actual_path"] = entry.actual_path;
  json["size_bytes"] = entry.size_bytes;
  // Both branches are spelled as Json since a conditional expression needs one common type.
  json["sha256"] = entry.sha256 ? Json(*entry.sha256) : Json(nullptr);
  json["modified_at_at_scan"] = entry.modified_at_at_scan;
  json["moved_at"] = entry.moved_at;
  json["restored_at"] = nullptr;
  json["status"] = ENTRY_MOVED;
  return json;
}

void mark_entry_restored(Json& entry, const std::string& restored_at) {
  entry["restored_at"] = restored_at;
  entry["status"] = ENTRY_RESTORED;
}

void mark_entry_purged(Json& entry, const std::string& purged_at) {
  entry["status"] = ENTRY_PURGED;
  // Appended on the first purge; marking the entry again overwrites the time where it stands.
  entry["purged_at"] = purged_at;
}

Json load_restore_map_for_move(const std::string& review_folder, const Json& scan_id) {
  const std::string path = restore_map_path(review_folder);
  if (path_exists(path)) {
    // Text that is not valid JSON throws here and so is not replaced; a readable map keeps its own
    // `scan_id`, and the argument goes unused.
    Json map = read_json_file(path);
    if (has_entries_array(map)) return map;
  }
  // A map of the wrong shape is replaced: the move must be able to record what it moves.
  Json map = Json::object();
  map["scan_id"] = scan_id;
  map["entries"] = Json::array();
  map["note"] = MOVE_RESTORE_MAP_NOTE;
  return map;
}

Json load_restore_map_for_restore(const std::string& review_folder) {
  const std::string path = restore_map_path(review_folder);
  // The outer braces hold one key and value pair, which the JSON library turns into an object, not
  // an array.
  if (!path_exists(path)) return Json{{"entries", Json::array()}};
  Json map = read_json_file(path);
  if (!has_entries_array(map)) throw ValidationError(INVALID_FORMAT);
  return map;
}

void save_restore_map_for_move(const std::string& review_folder, const Json& map) {
  // Has to come before the write, which fails when the folder is missing.
  create_folders(path_parent(restore_map_path(review_folder)));
  write_json_file_atomically(restore_map_path(review_folder), map);
}

void save_restore_map_for_restore(const std::string& review_folder, const Json& map) {
  write_json_file_atomically(restore_map_path(review_folder), map);
}

std::int64_t size_bytes_of_entry(const Json* size) {
  if (size == nullptr) return 0;
  switch (size->type()) {
    case Json::value_t::null:
      return 0;
    case Json::value_t::boolean:
      return size->get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
      return size->get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const auto value = size->get<std::uint64_t>();
      // Without this test the cast below would turn a size of 2^63 into a negative number.
      if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        refuse_size(*size);
      }
      return static_cast<std::int64_t>(value);
    }
    case Json::value_t::number_float: {
      // Cuts toward zero, so 1536.9 gives 1536 and -0.5 gives 0. The range test has to precede the
      // cast, as converting a double outside int64 is undefined.
      const double value = std::trunc(size->get<double>());
      // -2^63 is the least int64; 2^63 is the first double past the greatest. NaN fails both.
      if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) refuse_size(*size);
      return static_cast<std::int64_t>(value);
    }
    case Json::value_t::string: {
      const auto& text = size->get_ref<const std::string&>();
      // Covers the empty text alone; one of blanks goes to the parser, which finds no digits, and
      // is refused.
      if (text.empty()) return 0;
      if (auto value = parse_decimal_text(text)) return *value;
      // Does not return, so control cannot fall through into the default case.
      refuse_size(*size);
    }
    default:
      throw Error("Invalid size_bytes in restore_map.json: a list or an object is not a size.");
  }
}

RestoreMapTotals restore_map_totals(const std::string& review_folder) {
  const std::string path = restore_map_path(review_folder);
  if (!path_exists(path)) return {};
  // Hands back the four figures alone, so the parsed map is freed once it has been summed.
  return read_cached(totals_cache, path,
                     [](const std::string& text) { return totals_of(parse_large_json(text)); });
}
}  // namespace quillmere
