// The rules that keep a scan out of places it must not touch or that only hold noise: protected
// system and library locations, tool folders, hidden folders, package bundles, folders the user
// excluded and ignored file names. None of them touches the disk except to resolve paths.
#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "foundation/folder_match.h"

namespace quillmere {
inline constexpr const char* REASON_PROTECTED = "protected system or user library folder";
inline constexpr const char* REASON_IGNORED_FOLDER = "ignored folder rule";
inline constexpr const char* REASON_USER_EXCLUDED = "user excluded";
inline constexpr const char* REASON_SYMLINKED_DIRECTORY = "symlinked directory";
inline constexpr const char* REASON_SYMLINKED_FILE = "symlinked file";
inline constexpr const char* REASON_IGNORED_FILE = "ignored file rule";
inline constexpr const char* REASON_NOT_REGULAR_FILE = "not a regular file";

// The path with "~" expanded, then resolved. Throws Error for an unknown user or a link loop.
std::string resolve_scan_path(std::string_view path);

// The protected and excluded folders are compared with paths as their volumes compare names
// (foundation/folder_match.h): on a volume that folds letter case, "~/library" is ~/Library.

// True when the resolved path lies inside one of the protected roots (each resolved too), or
// one of the existing folders on its way is a protected root.
bool is_protected_path(std::string_view path);
// True when the name starts with "." and is neither "." nor "..".
bool is_hidden_dir(std::string_view path);
// True when the resolved path lies inside one of `excluded_folders` (already resolved), or one
// of the existing folders on its way is an excluded folder.
bool is_user_excluded(std::string_view path, const std::vector<std::string>& excluded_folders);
// True for a review folder's name, "Quillmere_Review_" and anything (exact letter case).
bool is_review_folder_name(std::string_view name);
// Protected, a tool folder, a review folder, hidden (unless included) or a package bundle (by its suffix, or
// where the system itself says so); tested on the resolved path, so a folder reached through a
// link is judged by its target's name.
bool should_ignore_directory(std::string_view path, bool include_hidden = false);

struct RootDecision {
  bool allowed = true;
  std::string reason;  // an ignored-path reason when refused; empty when allowed
};
// Whether a requested scan folder may be walked: not one the folder rules ignore, nor one inside
// a review folder.
RootDecision should_scan_root(std::string_view path, bool include_hidden = false);

// True for the noise files ".DS_Store" and ".localized" (exact name), and for an AppleDouble
// file "._X" whose partner "X" sits beside it (examined without following links).
bool should_ignore_file(std::string_view path);
// The test on a name alone (a listing's entry): the noise files, not AppleDouble files.
bool is_ignored_file_name(std::string_view name);
// "X" for an AppleDouble name "._X": the file whose metadata it keeps where the volume has no
// room for it (exFAT, FAT, network shares). Empty for any other name.
std::string_view apple_double_partner(std::string_view name);

// The same rules for paths that are already resolved, with the protected roots resolved once.
// The walk uses it so that it resolves each path only once; the answers are the same.
class ResolvedRules {
 public:
  ResolvedRules(bool include_hidden, std::vector<std::string> excluded_folders);
  bool is_protected(std::string_view resolved) const;
  bool is_excluded(std::string_view resolved) const;
  // The protected test, also by the id of each existing folder on the way (examines the disk).
  bool holds_protected(std::string_view resolved) const;
  bool ignores_directory(std::string_view resolved) const;
  bool include_hidden() const { return include_hidden_; }
  bool excludes_anything() const { return !excluded_folders_.empty(); }

 private:
  bool include_hidden_;
  std::vector<FolderMatch> excluded_folders_;
  std::vector<FolderMatch> protected_roots_;
};
}  // namespace quillmere
