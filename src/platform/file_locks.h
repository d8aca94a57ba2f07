// Advisory whole-file locks that other processes honour as well as this one: one holder at a
// time per file, released when the holder closes it or its process ends, however it ends.
#pragma once
#include <string>
#include <string_view>

#include "platform/descriptor.h"

namespace quillmere {
class FileLock {
 public:
  enum class State {
    held,         // this object holds the lock
    busy,         // another open of the file holds it (only when not waiting)
    unsupported,  // the file system keeps no such locks; the file is open, nothing is held
    failed,       // the file could not be opened or locked: see error_number()
  };

  // Opens `path`, creating it (mode 0644 less the umask) when missing, and takes its lock,
  // waiting for another holder to let go when `wait` is true. Never throws for the file's sake:
  // the outcome is in state().
  FileLock(const std::string& path, bool wait);
  FileLock(FileLock&&) = default;
  FileLock& operator=(FileLock&&) = default;

  State state() const { return state_; }
  bool held() const { return state_ == State::held; }
  int error_number() const { return error_number_; }  // the errno of a failed open or lock

  // Replaces the file's content with `text` through the open file; the lock stays held.
  // Returns 0 or the errno of the call that failed.
  int replace_content(std::string_view text);

 private:
  Descriptor file_;
  State state_ = State::failed;
  int error_number_ = 0;
};
}  // namespace quillmere
