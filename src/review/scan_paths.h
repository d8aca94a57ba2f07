// The paths that belong to one scan, to which the file preview and the Finder reveal are
// limited: everything inside the scan's review folder, and every file that its report or its
// restore map names (under its original path and its vault path). Built for every request from
// the files as they are on disk. A report of 100,000 groups is a few hundred MB of JSON, so only
// the path members are built while it is read, and what was read is kept for the very same file
// content (foundation/file_cache.h): any rewrite of the report or map is read again.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>
#include "foundation/json_writer.h"

namespace quillmere {
// Whether the report's cleanup candidates belong to the set: the preview shows them, the
// Finder reveal does not.
enum class CleanupCandidates { included, left_out };

// One restore-map entry's two places, as written in the map.
struct VaultPlaces {
  std::string original_path;
  std::string vault_path;
};

class ScanPaths {
 public:
  // Reads the report's paths (load_listed_paths, reports/report_reader.h, with its errors) and,
  // when it exists, the restore map (ValidationError when it is not
  // valid UTF-8 JSON). A report or map whose members are not of the expected kinds (a group
  // without an actual file, an entry without original_path, ...) is an Error.
  static ScanPaths load(const std::string& review_folder, CleanupCandidates cleanup);
  // The same from a report and restore map already read (map: nullopt when there is none).
  static ScanPaths from(const std::string& review_folder, const Json& report,
                        const std::optional<Json>& restore_map, CleanupCandidates cleanup);

  // True when `resolved_path` (already resolved) lies inside the review folder or equals the
  // resolved form of a path the report or restore map names. A named path that cannot be
  // resolved (a loop of links) names nothing. Throws FileSystemError when examining the disk
  // fails for another reason.
  bool allows(const std::string& resolved_path) const;

  // The resolved vault path of the first restore-map entry, in map order, whose resolved
  // original path is `resolved_original` and whose vault file exists (following links); nullopt
  // when there is none: the file was never moved, was restored, or its copy was purged.
  std::optional<std::string> vault_replacement(const std::string& resolved_original) const;

  const std::string& review_folder() const { return review_folder_; }  // resolved

 private:
  std::string review_folder_;
  std::shared_ptr<const std::vector<std::string>> group_paths_;    // as written in the report
  std::shared_ptr<const std::vector<std::string>> cleanup_paths_;  // empty when left out
  std::shared_ptr<const std::vector<VaultPlaces>> vault_places_;   // restore-map order
  // Every named path resolved, built only when no named path is spelled like the request.
  mutable std::optional<std::unordered_set<std::string>> resolved_;
};

// Forgets every report and restore map read before (benchmarks measure the cold read with it).
void clear_scan_paths_cache();
}  // namespace quillmere
