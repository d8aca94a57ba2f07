// Opening a file to read its content without leaving a trace on it.
#pragma once

namespace quillmere {
// Opens `path` for reading (close-on-exec, and non-blocking so that a named pipe put in a file's
// place cannot hang the reader; regular files ignore it) without moving its access time where
// the system allows that: Linux refuses it for a file the process neither owns nor may change
// the times of, and such a file is opened plainly, as every file is on macOS. The descriptor,
// or -1 with errno set.
int open_untouched(const char* path);
}  // namespace quillmere
