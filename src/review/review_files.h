// File access shared by the review units: JSON files, folder creation.
#pragma once
#include <string>
#include "foundation/file_cache.h"
#include "foundation/json_writer.h"

namespace quillmere {
// The file read as UTF-8 JSON; ValidationError with the reader's description when the text is
// not valid UTF-8 or not JSON, FileSystemError when it cannot be read.
Json read_json_file(const std::string& path);
// Creates the folder and its missing parents; an existing folder is fine. FileSystemError.
void create_folders(const std::string& path);
}  // namespace quillmere
