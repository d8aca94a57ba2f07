// The desktop's own folder picker, so that the user can choose a folder to scan instead of
// typing its path: AppleScript's "choose folder" on macOS, zenity or kdialog elsewhere.
#pragma once
#include <chrono>
#include <string>
#include "foundation/errors.h"

namespace quillmere {
// The user closed the picker without choosing a folder. what(): "No folder was selected."
struct SelectionCancelled : Error {
  SelectionCancelled() : Error("No folder was selected.") {}
};

// The AppleScript line handed to osascript.
inline constexpr const char* FOLDER_PICKER_SCRIPT =
    "POSIX path of (choose folder with prompt \"Select a folder to scan\")";
inline constexpr const char* FOLDER_PICKER_PROMPT = "Select a folder to scan";
// A picker still open after this long is closed (killed) and the selection fails.
inline constexpr std::chrono::seconds FOLDER_PICKER_TIME_LIMIT{60};
// Set to a number of milliseconds, this variable shortens the time limit; only tests set it.
inline constexpr const char* TEST_PICKER_TIME_LIMIT_VARIABLE =
    "QUILLMERE_TEST_PICKER_TIME_LIMIT_MS";

// Shows the picker and waits for it on the calling thread. Returns the chosen folder's path as
// the picker printed it, blanks at both ends removed (macOS ends a folder with "/"). Throws
// SelectionCancelled when the user cancelled or nothing was chosen, and Error for every
// failure: "Folder selection timed out.", "Folder selection failed: <the picker's text>",
// "Folder selection failed." (a failure without text), and a sentence saying that no folder
// picker is available when the picker program cannot be found.
std::string select_folder();
}  // namespace quillmere
