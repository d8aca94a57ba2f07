// Stand-ins for desktop programs that do not exist here (osascript, open, zenity, xdg-open,
// ...): shell scripts in a folder of their own that is the whole PATH of the program under
// test, so no real desktop program is ever reached. Each call is recorded; what a stand-in
// does next is read from a file at every call, so one running server can meet many outcomes.
#pragma once
#include <string>
#include <vector>

namespace quillmere {
class FakePrograms {
 public:
  explicit FakePrograms(std::string folder);  // creates the folder

  const std::string& folder() const { return folder_; }
  // The PATH value: only this folder.
  const std::string& path_variable() const { return folder_; }

  // Installs (or replaces) `name`. Its behaviour is `script`, shell text run after the call was
  // recorded, with the arguments in "$@"; only shell built-ins and absolute paths work there.
  void install(const std::string& name, const std::string& script = "exit 0");
  void remove(const std::string& name);
  // The argument lists of every call so far, oldest first.
  std::vector<std::vector<std::string>> calls(const std::string& name) const;
  // Waits (up to 10 s) until `name` was called `count` times; for programs started without
  // being waited for.
  std::vector<std::vector<std::string>> wait_for_calls(const std::string& name,
                                                       std::size_t count = 1) const;
  void forget_calls(const std::string& name);

 private:
  std::string folder_;
};
}  // namespace quillmere
