// Folders that the system shows as one document (a package): an app, a photo library, a
// text document with pictures.
#pragma once
#include <string>

namespace quillmere {
// True when the system itself treats the folder at `path` as a package (on macOS, Launch
// Services: the folder's bundle bit or a package type registered for its suffix). Always false
// on systems without packages; false too when the folder cannot be examined.
bool is_system_package(const std::string& path);
}  // namespace quillmere
