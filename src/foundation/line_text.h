// Log files hold one event per line, and their values are written unquoted. A file name may
// hold a line feed or any other control character, which would start a forged line of its own
// or rewrite what a terminal shows; such characters are written as escapes instead.
#pragma once
#include <string>
#include <string_view>

namespace quillmere {
// Appends `text` to `line` with line feed and carriage return as \n and \r, and the other
// control characters but tab (0x00-0x1f, 0x7f) as \xHH. Everything else, backslashes and
// non-ASCII text included, is appended as it stands.
void append_single_line(std::string& line, std::string_view text);
// The text whose \n, \r and \xHH escapes append_single_line wrote, with each turned back into
// its character. A backslash stands as it is in the line, so a name that itself holds "\n"
// reads back changed: a caller compares the result's escaped form with the line.
std::string undo_single_line_escapes(std::string_view text);
}  // namespace quillmere
