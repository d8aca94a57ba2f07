#include "scanning/safety_rules.h"

#include <sys/stat.h>

#include <algorithm>

#include "foundation/paths.h"
#include "foundation/settings.h"
#include "platform/packages.h"

namespace quillmere {
namespace {
bool ends_with_ascii_lower(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  // Only ASCII letters are folded: no other letter lower-cases to one of the ASCII suffix
  // letters (the Kelvin sign gives "k", which no suffix holds), so this equals full folding.
  return std::equal(suffix.begin(), suffix.end(), name.end() - suffix.size(), [](char s, char n) {
    if (n >= 'A' && n <= 'Z') n = static_cast<char>(n - 'A' + 'a');
    return s == n;
  });
}

bool is_hidden_name(std::string_view name) {
  return !name.empty() && name.front() == '.' && name != "." && name != "..";
}

bool inside_any(std::string_view resolved, const std::vector<FolderMatch>& folders) {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const FolderMatch& folder) { return folder.contains(resolved); });
}
// Whether a folder on the way to `resolved` is a review folder: its vault and reports are no
// more the user's files than the review folder itself.
bool lies_in_review_folder(std::string_view resolved) {
  for (std::size_t start = 0; start < resolved.size();) {
    std::size_t end = resolved.find('/', start);
    if (end == std::string_view::npos) end = resolved.size();
    if (is_review_folder_name(resolved.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}
}  // namespace

std::string resolve_scan_path(std::string_view path) { return resolve_path(expand_user(path)); }

ResolvedRules::ResolvedRules(bool include_hidden, std::vector<std::string> excluded_folders)
    : include_hidden_(include_hidden) {
  for (std::string& folder : excluded_folders) excluded_folders_.emplace_back(std::move(folder));
  for (const std::string& root : settings().protected_roots) {
    protected_roots_.emplace_back(resolve_path(root));
  }
}

bool ResolvedRules::is_protected(std::string_view resolved) const {
  return inside_any(resolved, protected_roots_);
}

bool ResolvedRules::is_excluded(std::string_view resolved) const {
  return inside_any(resolved, excluded_folders_);
}

bool ResolvedRules::holds_protected(std::string_view resolved) const {
  return std::any_of(protected_roots_.begin(), protected_roots_.end(),
                     [&](const FolderMatch& root) { return root.holds(resolved); });
}

bool ResolvedRules::ignores_directory(std::string_view resolved) const {
  if (is_protected(resolved)) return true;
  std::string name = path_name(resolved);
  if (ignored_dir_names().count(name)) return true;
  // A review folder holds logs, reports and vault copies of the user's files: walking it would
  // offer those copies as duplicates (and a vault copy, being newest, as the file to keep).
  if (is_review_folder_name(name)) return true;
  if (!include_hidden_ && is_hidden_name(name)) return true;
  const auto& suffixes = ignored_package_suffixes();
  if (std::any_of(suffixes.begin(), suffixes.end(),
                  [&](const std::string& suffix) { return ends_with_ascii_lower(name, suffix); })) {
    return true;
  }
  return is_system_package(std::string(resolved));
}

bool is_review_folder_name(std::string_view name) {
  static const std::string start = std::string(OUTPUT_PREFIX) + "_";
  return name.starts_with(start);
}

bool is_protected_path(std::string_view path) {
  return ResolvedRules(false, {}).holds_protected(resolve_scan_path(path));
}

bool is_hidden_dir(std::string_view path) { return is_hidden_name(path_name(path)); }

bool is_user_excluded(std::string_view path, const std::vector<std::string>& excluded_folders) {
  std::string resolved = resolve_scan_path(path);  // resolved even for an empty list
  return std::any_of(excluded_folders.begin(), excluded_folders.end(),
                     [&](const std::string& folder) { return FolderMatch(folder).holds(resolved); });
}

bool should_ignore_directory(std::string_view path, bool include_hidden) {
  return ResolvedRules(include_hidden, {}).ignores_directory(resolve_scan_path(path));
}

RootDecision should_scan_root(std::string_view path, bool include_hidden) {
  std::string resolved = resolve_scan_path(path);
  ResolvedRules rules(include_hidden, {});
  if (rules.holds_protected(resolved)) return {false, REASON_PROTECTED};
  if (rules.ignores_directory(resolved) || lies_in_review_folder(resolved)) {
    return {false, REASON_IGNORED_FOLDER};
  }
  return {};
}

bool should_ignore_file(std::string_view path) {
  const std::string name = path_name(path);
  if (is_ignored_file_name(name)) return true;
  const std::string_view partner = apple_double_partner(name);
  struct stat status {};
  return !partner.empty() && ::lstat(join_path(path_parent(path), partner).c_str(), &status) == 0;
}

std::string_view apple_double_partner(std::string_view name) {
  if (!name.starts_with("._")) return {};
  const std::string_view partner = name.substr(2);
  if (partner == "." || partner == "..") return {};
  return partner;
}

bool is_ignored_file_name(std::string_view name) {
  const auto& names = ignored_file_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}
}  // namespace quillmere
