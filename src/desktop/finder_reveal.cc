#include "desktop/finder_reveal.h"

#include <chrono>
#include "desktop/child_process.h"
#include "desktop/desktop_system.h"
#include "foundation/errors.h"
#include "foundation/paths.h"
#include "review/scan_paths.h"

namespace quillmere {
namespace {
// A file manager that answers ShowItems does so at once; one that hangs must not hold the
// request for long.
constexpr std::chrono::seconds SHOW_ITEMS_TIME_LIMIT{10};

// True when a file manager took the ShowItems call.
bool show_items_over_dbus(const std::string& path) {
  try {
    const ChildResult result = run_program(
        "dbus-send",
        {"--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
         "--type=method_call", "/org/freedesktop/FileManager1",
         "org.freedesktop.FileManager1.ShowItems", "array:string:" + file_uri(path), "string:"},
        SHOW_ITEMS_TIME_LIMIT);
    return !result.timed_out && result.exit_status == 0;
  } catch (const Error&) {
    return false;  // no dbus-send here: the folder is opened instead
  }
}
}  // namespace

std::string file_uri(const std::string& path) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {  // also "," which would split dbus-send's array argument
      uri += '%';
      uri += HEX[c >> 4];
      uri += HEX[c & 0xF];
    }
  }
  return uri;
}

void reveal_path(const std::string& path) {
  if (desktop_is_macos()) {
    run_program("open", {"-R", path});
    return;
  }
  if (show_items_over_dbus(path)) return;
  try {
    start_program("xdg-open", {path_parent(path)});
  } catch (const ProgramNotFoundError&) {
    throw Error("No file manager could be opened: xdg-open was not found.");
  }
}

std::string reveal_in_finder(const std::string& review_folder, const std::string& requested) {
  const ScanPaths allowed = ScanPaths::load(review_folder, CleanupCandidates::left_out);
  const std::string resolved = resolve_path(expand_user(requested));
  if (!allowed.allows(resolved)) {
    throw ValidationError("Path is not part of this Quillmere scan or vault.");
  }
  if (!path_exists(resolved)) throw NotFoundError("Path does not exist: " + resolved);
  reveal_path(resolved);
  return resolved;
}
}  // namespace quillmere
