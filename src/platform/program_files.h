// Where the running program lies.
#pragma once
#include <string>

namespace quillmere {
// The running program's file, resolved (links followed); empty when it cannot be told.
std::string executable_path();
}  // namespace quillmere
