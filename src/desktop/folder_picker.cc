/*
 * Asks the user for a folder by running a desktop dialog program and reading the path it prints.
 * select_folder tries the programs from pickers in order until one can be started, and
 * chosen_folder turns that program's result into a path, a cancellation or an error.
 */
#include "desktop/folder_picker.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>
#include "desktop/child_process.h"
#include "desktop/desktop_system.h"
#include "foundation/json_writer.h"
#include "foundation/plain_text.h"
#include "foundation/settings.h"

namespace quillmere {
namespace {
std::chrono::milliseconds time_limit() {
  if (const char* text = std::getenv(TEST_PICKER_TIME_LIMIT_VARIABLE)) {
    char* end = nullptr;
    const long long milliseconds = std::strtoll(text, &end, 10);
    // The whole text must be a positive number: "200" gives 200 ms, while "200ms", "0" and "-5"
    // fall back to the normal limit.
    if (end != text && *end == '\0' && milliseconds > 0) {
      return std::chrono::milliseconds(milliseconds);
    }
  }
  return FOLDER_PICKER_TIME_LIMIT;
}

struct Picker {
  std::string program;
  std::vector<std::string> arguments;
  // How the program says "cancelled": macOS's script runner fails with a "User canceled" text,
  // zenity and kdialog end with status 1.
  bool cancels_with_status_1;
};

bool says_cancelled(const std::string& text) {
  return text.find("User canceled") != std::string::npos ||
         text.find("User cancelled") != std::string::npos;
}

std::string chosen_folder(const Picker& picker, const ChildResult& result) {
  // Checked before the status, because a killed picker also has a nonzero one, -1, and would be
  // reported as a plain failure.
  if (result.timed_out) throw Error("Folder selection timed out.");
  if (result.exit_status != 0) {
    if (picker.cancels_with_status_1 && result.exit_status == 1) throw SelectionCancelled();
    std::string text = trim_blanks(result.error_output);
    // Standard error is preferred as the explanation; standard output serves only when that is
    // blank.
    if (text.empty()) text = trim_blanks(result.output);
    if (says_cancelled(text)) throw SelectionCancelled();
    if (text.empty()) throw Error("Folder selection failed.");
    throw Error("Folder selection failed: " + text);
  }
  std::string selected = trim_blanks(result.output);
  // Success without a path counts as a cancellation, not as an error.
  if (selected.empty()) throw SelectionCancelled();
  // The answer carries the path as JSON text, which holds only UTF-8.
  if (utf8_error(selected)) {
    throw Error("Folder selection failed: the folder's path is not UTF-8 text.");
  }
  return selected;
}

std::vector<Picker> pickers() {
  // The script runner gets false here, so its status 1 alone is no cancellation; the text must say
  // so.
  if (desktop_is_macos()) return {{"osascript", {"-e", FOLDER_PICKER_SCRIPT}, false}};
  const std::string home = settings().home;
  return {
      {"zenity",
       {"--file-selection", "--directory", std::string("--title=") + FOLDER_PICKER_PROMPT,
        "--filename=" + home + "/"},
       true},
      {"kdialog", {"--getexistingdirectory", home, "--title", FOLDER_PICKER_PROMPT}, true},
  };
}

std::string missing_picker_message() {
  if (desktop_is_macos()) return "No folder picker is available: osascript was not found.";
  return "No folder picker is available: install zenity or kdialog, or type the folder's path.";
}
}  // namespace

std::string select_folder() {
  const auto limit = time_limit();
  for (const Picker& picker : pickers()) {
    std::optional<ChildResult> result;
    try {
      result = run_program(picker.program, picker.arguments, limit);
    } catch (const ProgramNotFoundError&) {
      continue;  // the next picker, if there is one
    } catch (const std::exception& e) {
      throw Error(std::string("Folder selection failed: ") + e.what());
    }
    // The first picker that ran has the last word: cancelling zenity must not bring up kdialog.
    // The call stands outside the try so that its exceptions pass unchanged, without a second
    // "Folder selection failed: " prefix.
    return chosen_folder(picker, *result);
  }
  throw Error(missing_picker_message());
}
}  // namespace quillmere
