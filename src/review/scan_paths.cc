#include "review/scan_paths.h"

#include <sys/stat.h>
#include <cerrno>
#include <algorithm>
#include <unordered_map>
#include "foundation/errors.h"
#include "foundation/file_cache.h"
#include "foundation/folder_match.h"
#include "foundation/large_json.h"
#include "foundation/paths.h"
#include "reports/report_reader.h"
#include "reports/review_folder.h"
#include "review/review_files.h"

namespace quillmere {
namespace {
using Paths = std::vector<std::string>;

// A few scans are open in the browser at a time.
FileCache<std::shared_ptr<const std::vector<VaultPlaces>>> restore_map_cache(4);

std::shared_ptr<const std::vector<VaultPlaces>> vault_places_of(const Json& restore_map) {
  const ContentCheck check(RESTORE_MAP_FILE);
  if (!restore_map.is_object()) check.unexpected("not an object");
  auto places = std::make_shared<std::vector<VaultPlaces>>();
  if (const Json* entries = check.optional_array(restore_map, "entries")) {
    for (const Json& entry : *entries) {
      if (!entry.is_object()) check.unexpected("an entry is not an object");
      places->push_back({check.text(entry, "original_path"), check.text(entry, "vault_path")});
    }
  }
  return places;
}

std::shared_ptr<const std::vector<VaultPlaces>> read_vault_places(
    const std::string& review_folder) {
  const std::string path = restore_map_path(review_folder);
  if (!path_exists(path)) return std::make_shared<std::vector<VaultPlaces>>();
  return read_cached(restore_map_cache, path, [](const std::string& text) {
    return vault_places_of(parse_large_json(text));
  });
}

// nullopt for a path whose links loop: it names no file.
std::optional<std::string> resolved_or_none(const std::string& path) {
  try {
    return resolve_path(path);
  } catch (const FileSystemError& e) {
    if (e.error_number == ELOOP) return std::nullopt;
    throw;
  }
}

// Resolves many paths that share folders: each folder is resolved once, then only the last
// component is examined, as resolving the whole path would after reaching that folder.
class Resolver {
 public:
  std::optional<std::string> resolve(const std::string& path) {
    const std::string text = normalize_path_text(path);
    const std::string name = path_name(text);
    if (text.empty() || text.front() != '/' || name.empty() || name == "..") {
      return resolved_or_none(path);
    }
    const std::string parent_text = path_parent(text);
    auto [it, added] = folders_.try_emplace(parent_text);
    if (added) it->second = resolved_or_none(parent_text);
    if (!it->second) return std::nullopt;  // the folder's links loop
    std::string joined = join_path(*it->second, name);
    struct stat status {};
    if (::lstat(joined.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
      return resolved_or_none(joined);
    }
    return joined;  // not a link, or not there: kept as written
  }

 private:
  std::unordered_map<std::string, std::optional<std::string>> folders_;
};
}  // namespace

void clear_scan_paths_cache() {
  clear_listed_paths_cache();
  restore_map_cache.clear();
}

ScanPaths ScanPaths::load(const std::string& review_folder, CleanupCandidates cleanup) {
  const ListedPaths report = load_listed_paths(review_folder);
  ScanPaths paths;
  paths.review_folder_ = resolve_path(review_folder);
  paths.group_paths_ = report.group_paths;
  paths.cleanup_paths_ = cleanup == CleanupCandidates::included ? report.cleanup_paths
                                                                : std::make_shared<Paths>();
  paths.vault_places_ = read_vault_places(review_folder);
  return paths;
}

ScanPaths ScanPaths::from(const std::string& review_folder, const Json& report,
                          const std::optional<Json>& restore_map, CleanupCandidates cleanup) {
  const ListedPaths report_paths = listed_paths_of(report);
  ScanPaths paths;
  paths.review_folder_ = resolve_path(review_folder);
  paths.group_paths_ = report_paths.group_paths;
  paths.cleanup_paths_ = cleanup == CleanupCandidates::included ? report_paths.cleanup_paths
                                                                : std::make_shared<Paths>();
  paths.vault_places_ = restore_map ? vault_places_of(*restore_map)
                                    : std::make_shared<std::vector<VaultPlaces>>();
  return paths;
}

bool ScanPaths::allows(const std::string& resolved_path) const {
  if (is_inside_resolved(resolved_path, review_folder_)) return true;
  const auto for_each_named = [&](auto visit) {
    for (const std::string& path : *group_paths_) visit(path);
    for (const std::string& path : *cleanup_paths_) visit(path);
    for (const VaultPlaces& places : *vault_places_) {
      visit(places.original_path);
      visit(places.vault_path);
    }
  };
  // Resolving a path that is already resolved gives it back, so a named path spelled like the
  // request resolves to it: most requests are answered without examining the disk.
  bool spelled_alike = false;
  for_each_named([&](const std::string& path) {
    if (spelled_alike || path == resolved_path) {
      spelled_alike = true;
      return;
    }
    // Only a path with "//", "." or ".." components or a trailing "/" can be spelled otherwise.
    const bool plain = path.find("//") == std::string::npos &&
                       path.find("/.") == std::string::npos && !path.ends_with('/');
    spelled_alike = !plain && normalize_path_text(path) == resolved_path;
  });
  if (spelled_alike) return true;
  if (!resolved_) {
    resolved_.emplace();
    Resolver resolver;
    for_each_named([&](const std::string& path) {
      if (auto resolved = resolver.resolve(path)) resolved_->insert(std::move(*resolved));
    });
  }
  if (resolved_->contains(resolved_path)) return true;
  // Another spelling of an allowed path: the same names in another letter case or Unicode form
  // where the volume takes them for one, or the review folder reached by another way.
  if (FolderMatch(review_folder_).holds(resolved_path)) return true;
  const FolderMatch requested(resolved_path);
  return std::any_of(resolved_->begin(), resolved_->end(),
                     [&](const std::string& named) { return requested.is(named); });
}

std::optional<std::string> ScanPaths::vault_replacement(
    const std::string& resolved_original) const {
  Resolver resolver;
  const FolderMatch original(resolved_original);
  for (const VaultPlaces& places : *vault_places_) {
    const auto resolved = resolver.resolve(places.original_path);
    if (!resolved || !original.is(*resolved)) continue;
    auto vault_path = resolver.resolve(places.vault_path);
    if (vault_path && path_exists(*vault_path)) return vault_path;
  }
  return std::nullopt;
}
}  // namespace quillmere
