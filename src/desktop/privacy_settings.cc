/*
 * Runs the macOS opener and turns the result, or a failure to start it, into a flag and a sentence
 * for the user.
 */
#include "desktop/privacy_settings.h"

#include <cerrno>
#include "desktop/child_process.h"
#include "desktop/desktop_system.h"
#include "foundation/errors.h"

namespace quillmere {
PrivacySettingsOutcome open_privacy_settings() {
  if (!desktop_is_macos()) {
    return {false, "Privacy settings shortcut is only available on macOS."};
  }
  const std::string failed = "Could not open macOS Privacy settings: ";
  try {
    run_program("open", {PRIVACY_SETTINGS_URL});
  } catch (const ProgramNotFoundError&) {
    // Caught ahead of its base Error, this case is always worded as ENOENT, whatever kept the
    // program from starting.
    return {false, failed + os_error_text(ENOENT, "open")};
  } catch (const Error& e) {
    return {false, failed + e.what()};
  }
  return {true, "Opened macOS Privacy settings."};
}
}  // namespace quillmere
