/*
 * Builds the message for a failed system call from its error number and up to two paths, and
 * throws it with the number kept beside the text.
 */
#include "foundation/errors.h"

#include <cstring>

namespace quillmere {
std::string os_error_text(int error_number, const std::string& path, const std::string& second_path) {
  std::string text = "[Errno " + std::to_string(error_number) + "] " + std::strerror(error_number);
  if (!path.empty()) text += ": '" + path + "'";
  if (!second_path.empty()) text += " -> '" + second_path + "'";
  return text;
}

void throw_os_error(int error_number, const std::string& path, const std::string& second_path) {
  throw FileSystemError(error_number, os_error_text(error_number, path, second_path));
}
}  // namespace quillmere
