// What a folder holds, for tests that compare a whole tree before and after something ran.
#pragma once
#include <map>
#include <string>

namespace quillmere {
// The regular files under `folder` (absolute paths) with their content; none when it is absent.
std::map<std::string, std::string> files_under(const std::string& folder);
}  // namespace quillmere
