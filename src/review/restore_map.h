// The restore map of a review folder (restore_map_path): one entry per file that a vault move
// took out of a user folder, so that it can be put back or deleted for good.
//   {"scan_id": ..., "entries": [entry, ...], "note": ...}
// The move appends entries; restore and purge change their status in place; entries are never
// removed. The move and the restore/purge read and write the map with different rules, kept
// here side by side. None of these functions locks: callers hold the review folder's lock.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include "foundation/json_writer.h"
#include "reports/review_folder.h"

namespace quillmere {
inline constexpr const char* SCAN_RESTORE_MAP_NOTE =
    "Entries are added only after approved duplicates are moved to the Quillmere Vault.";
inline constexpr const char* MOVE_RESTORE_MAP_NOTE =
    "Every Quillmere Vault move is recorded here for restore.";

// Statuses of map entries (the words of the group statuses).
inline constexpr const char* ENTRY_MOVED = "moved";
inline constexpr const char* ENTRY_RESTORED = "restored";
inline constexpr const char* ENTRY_PURGED = "purged";

// What the move records for one file it took to the vault.
struct RestoreMapEntry {
  std::string group_id;
  std::string classification;
  std::int64_t confidence = 0;
  std::string original_path;  // as the report records it, not resolved
  std::string vault_path;
  std::string actual_path;    // the group's Actual, as in the report
  std::int64_t size_bytes = 0;
  std::optional<std::string> sha256;  // null when the scan did not hash the file
  std::string modified_at_at_scan;
  std::string moved_at;
};
// The entry's JSON form: the ten members above, then `restored_at` null and `status` "moved".
Json to_json(const RestoreMapEntry& entry);
// Restore: `restored_at` and `status` change in place, so the members keep their order.
void mark_entry_restored(Json& entry, const std::string& restored_at);
// Purge: `status` changes in place and `purged_at` is appended.
void mark_entry_purged(Json& entry, const std::string& purged_at);

// The move's loader: the map on disk when it is an object whose `entries` is an array;
// otherwise (no file, any other content) a new map with `scan_id`, no entries and the move's
// note. Throws ValidationError when the file is not valid UTF-8 JSON, FileSystemError when it
// cannot be read.
Json load_restore_map_for_move(const std::string& review_folder, const Json& scan_id);
// The restore's and the purge's loader: no file gives {"entries": []}; an object whose
// `entries` is an array is returned; anything else is ValidationError
// "Invalid restore_map.json format.". Invalid JSON and read failures as above.
Json load_restore_map_for_restore(const std::string& review_folder);
inline Json load_restore_map_for_purge(const std::string& review_folder) {
  return load_restore_map_for_restore(review_folder);
}

// The move's saver: creates RESTORE_MAP_FOLDER with its parents, then writes the whole map.
void save_restore_map_for_move(const std::string& review_folder, const Json& map);
// The restore's and the purge's saver: writes the whole map; a missing RESTORE_MAP_FOLDER is
// a FileSystemError.
void save_restore_map_for_restore(const std::string& review_folder, const Json& map);
inline void save_restore_map_for_purge(const std::string& review_folder, const Json& map) {
  save_restore_map_for_restore(review_folder, map);
}

// The vault figures of the approval summary.
struct RestoreMapTotals {
  std::int64_t recovered_bytes = 0;  // entries "moved": files now in the vault
  std::int64_t cleaned_bytes = 0;    // entries "purged"
  std::int64_t recovered_files = 0;
  std::int64_t cleaned_files = 0;
};
// Zeros when the map is missing or not an object; entries that are not objects are passed over.
// `size_bytes` counts as a whole number: missing, null, false, 0 and "" give 0, true gives 1,
// a fraction is cut toward zero, a text holding a decimal integer is read. Throws
// ValidationError for a text that holds no integer or a number beyond 64 bits, Error for an
// array or object, and the loaders' errors for a file that cannot be read or parsed. Byte sums
// stop at the 64-bit limits.
RestoreMapTotals restore_map_totals(const std::string& review_folder);
// One entry's `size_bytes` by the rules above (`size` null when the member is missing).
std::int64_t size_bytes_of_entry(const Json* size);
}  // namespace quillmere
