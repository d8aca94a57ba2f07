// Where the running program lies, where it keeps what it can always rebuild, and where it keeps
// what it cannot.
#pragma once
#include <string>

namespace quillmere {
// The running program's file, resolved (links followed); empty when it cannot be told.
std::string executable_path();

// The folder for this user's caches of the program, under the home folder `home`:
// Library/Caches/Quillmere on macOS; elsewhere $XDG_CACHE_HOME/quillmere when that variable holds
// an absolute path, else .cache/quillmere. Nothing is created.
std::string cache_folder(const std::string& home);

// The folder for what this user's program must keep (never a caches folder, which the system
// may empty), under the home folder `home`: Library/Application Support/Quillmere on macOS;
// elsewhere $XDG_DATA_HOME/quillmere when that variable holds an absolute path, else
// .local/share/quillmere. Nothing is created.
std::string data_folder(const std::string& home);
}  // namespace quillmere
