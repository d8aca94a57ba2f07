/*
 * Reads JSON files and creates folders, reporting folder failures through `throw_os_error`.
 */
#include "review/review_files.h"

#include <cerrno>
#include <filesystem>

#include "foundation/errors.h"
#include "foundation/large_json.h"
#include "platform/file_status.h"

namespace quillmere {
Json read_json_file(const std::string& path) { return parse_large_json(read_text_file(path)); }

void create_folders(const std::string& path) {
  std::error_code error;
  // Given an error code, `create_directories` reports a failure here rather than throwing
  // filesystem_error.
  std::filesystem::create_directories(path, error);
  if (error) throw_os_error(error.value(), path);
}
}  // namespace quillmere
