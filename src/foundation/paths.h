// Path words shared by every subsystem. Paths are UTF-8 text (std::string); the system writes
// them in normalized spelling: no repeated "/", no "." components, no trailing "/".
#pragma once
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace quillmere {
std::string path_name(std::string_view path);    // final component; "/" has the empty name
std::string path_suffix(std::string_view name);  // ".gz" of "a.tar.gz"; "" for ".bashrc", "file."
std::string path_stem(std::string_view name);    // the name without its suffix
std::string path_parent(std::string_view path);  // normalized text of the containing folder
std::string join_path(std::string_view folder, std::string_view name);
// Calls visit(component) for each component of `path` but empty and "." ones, in order.
template <typename Visit>
void for_each_component(std::string_view path, Visit visit) {
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(pos, end - pos);
    pos = end + 1;
    if (!component.empty() && component != ".") visit(component);
  }
}
// Spelling-only normalization: merges "//", drops "." components and a trailing "/", keeps "..".
std::string normalize_path_text(std::string_view path);
// "~" (HOME, else the password database) and "~user" as first component, the result in
// normalized spelling; an unknown user or no home folder is an Error. Anything else unchanged.
std::string expand_user(std::string_view path);
// Absolute against the working directory, links replaced component by component as far as they
// exist, ".." applied after resolving the component before it. A link loop is a FileSystemError
// "[Errno 40] Too many levels of symbolic links: '/path'" (ELOOP, the path as far as resolved).
std::string resolve_path(std::string_view path);
// resolve_path of `path` taken relative to `resolved_folder`, a path already resolved: only the
// components of `path` are examined. An absolute `path` ignores the folder.
std::string resolve_path_in(std::string_view resolved_folder, std::string_view path);
// Both resolved; the folder's components are a leading run of the path's (equal counts).
bool path_is_relative_to(std::string_view path, std::string_view folder);
// Inside test on paths already resolved (no disk access).
bool is_inside_resolved(std::string_view path, std::string_view folder);
// The status of what `path` leads to, links followed; nullopt when nothing is there (ENOENT,
// ENOTDIR, ELOOP). Any other failure throws FileSystemError.
std::optional<struct stat> status_if_present(const std::string& path);
// Existence following links, as status_if_present judges it.
bool path_exists(const std::string& path);
// Whether anything at all stands at the path, a final symbolic link not followed (a dangling
// link counts). Absent for ENOENT, ENOTDIR, ELOOP; any other failure throws FileSystemError.
bool anything_stands_at(const std::string& path);
// The path, or its first free "_001" ... "_999" neighbour (counter after the whole name).
// Only tests, creates nothing. All taken: Error "Could not create a unique path near <path>".
std::string unique_path(const std::string& path);
// The path, or "stem__quillmere_001.suffix" ... in the same folder. All taken: Error
// "Could not create a unique file path near <path>".
std::string unique_file_path(const std::string& path);
}  // namespace quillmere
