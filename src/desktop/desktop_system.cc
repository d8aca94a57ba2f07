/*
 * A set environment variable decides alone, whatever its value; otherwise is_macos asks the
 * kernel.
 */
#include "desktop/desktop_system.h"

#include <cstdlib>
#include <string_view>
#include "desktop/platform.h"

namespace quillmere {
bool desktop_is_macos() {
  if (const char* name = std::getenv(TEST_KERNEL_NAME_VARIABLE)) {
    return std::string_view(name) == "Darwin";
  }
  return is_macos();
}
}  // namespace quillmere
