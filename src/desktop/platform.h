// What differs between macOS and the other systems the program is built on.
#pragma once
#include <string>

namespace quillmere {
// True when the kernel is Darwin (uname).
bool is_macos();

// Opens `url` in the default web browser without waiting for it: `open` on macOS, `xdg-open`
// elsewhere. False when the opener could not be started.
bool open_url(const std::string& url);
}  // namespace quillmere
