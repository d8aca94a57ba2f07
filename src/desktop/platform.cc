/*
 * Checks uname for Darwin, a failed call counting as another system, and picks the URL opener
 * accordingly.
 */
#include "desktop/platform.h"

#include <sys/utsname.h>
#include <cstring>
#include "desktop/child_process.h"

namespace quillmere {
bool is_macos() {
  struct utsname name {};
  return ::uname(&name) == 0 && std::strcmp(name.sysname, "Darwin") == 0;
}

bool open_url(const std::string& url) {
  try {
    start_program(is_macos() ? "open" : "xdg-open", {url});
    // The opener started; whether it succeeded is not known.
    return true;
  } catch (const Error&) {
    return false;
  }
}
}  // namespace quillmere
