// Media types guessed from file names, for static files and previews.
#pragma once
#include <string>
#include <string_view>

namespace quillmere {
// The media type of a file name's suffix (letter case ignored), or "application/octet-stream"
// when the suffix is unknown or there is none.
std::string media_type_for(std::string_view file_name);
}  // namespace quillmere
