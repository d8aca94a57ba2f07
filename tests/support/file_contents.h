// What a folder holds, for tests that compare a whole tree before and after something ran.
#pragma once
#include <map>
#include <string>

namespace quillmere {
// The regular files under `folder` (absolute paths) with their content; none when it is absent.
std::map<std::string, std::string> files_under(const std::string& folder);
// A whole file's bytes ("" when it cannot be read).
std::string read_file(const std::string& path);
// Replaces a file's bytes; throws std::runtime_error when they cannot be written.
void write_file(const std::string& path, const std::string& text);
}  // namespace quillmere
