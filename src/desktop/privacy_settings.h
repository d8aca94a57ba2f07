// The shortcut to the macOS privacy settings at the Full Disk Access list, where the user
// grants the access that protected folders need.
#pragma once
#include <string>

namespace quillmere {
// A system-settings link handled by macOS itself, not a network address.
inline constexpr const char* PRIVACY_SETTINGS_URL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";

struct PrivacySettingsOutcome {
  bool opened = false;
  std::string message;  // a sentence for the user, also when nothing was opened
};

// Runs "open" with the link and waits for it (its status is not examined). Reports its own
// failures in the outcome: another system than macOS, or an opener that cannot be started.
PrivacySettingsOutcome open_privacy_settings();
}  // namespace quillmere
