// Which desktop the bridges to the desktop (folder picker, reveal, privacy settings) talk to.
#pragma once

namespace quillmere {
// Set to a kernel name ("Darwin"), this variable stands in for the real one. Only the HTTP
// tests set it, to drive the macOS programs' paths with fake programs on another system.
inline constexpr const char* TEST_KERNEL_NAME_VARIABLE = "QUILLMERE_TEST_KERNEL_NAME";

// True when the desktop is macOS: the kernel names itself "Darwin". Read at every call.
bool desktop_is_macos();
}  // namespace quillmere
