// Revealing a file of a scan in the desktop's file manager: Finder on macOS; elsewhere the file
// manager's D-Bus ShowItems call, or the file's folder opened with xdg-open.
#pragma once
#include <string>

namespace quillmere {
// Reveals `requested` ("~" expanded, then resolved) when it belongs to the scan of
// `review_folder` (review/scan_paths.h, cleanup candidates left out) and exists. Returns the
// resolved path. Throws, in this order: the errors of reading the report and restore map;
// ValidationError "Path is not part of this Quillmere scan or vault."; NotFoundError "Path does
// not exist: <resolved path>"; Error when no file manager program can be started.
std::string reveal_in_finder(const std::string& review_folder, const std::string& requested);

// Shows the existing `path` (file or folder) selected in its folder. macOS: "open -R", waited
// for, its status not examined. Elsewhere: ShowItems over D-Bus when a file manager answers it,
// else xdg-open on the containing folder, started without waiting (it may stay with the file
// manager it opens). Throws Error when no program could be started.
void reveal_path(const std::string& path);

// "file://" and the path with every byte but letters, digits, "-._~" and "/" percent-encoded.
std::string file_uri(const std::string& path);
}  // namespace quillmere
