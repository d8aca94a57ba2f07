// Every failure a user can see is one of three kinds; what() is a sentence for them.
#pragma once
#include <stdexcept>
#include <string>

namespace quillmere {
struct Error : std::runtime_error {  // any other failure
  using std::runtime_error::runtime_error;
};
struct ValidationError : Error {  // bad input, refused rule, invalid JSON or UTF-8
  using Error::Error;
};
struct NotFoundError : Error {  // a file, scan or job that does not exist
  using Error::Error;
};
// A failed file-system call; what() is the system error text of os_error_text.
struct FileSystemError : Error {
  FileSystemError(int error_number, const std::string& message)
      : Error(message), error_number(error_number) {}
  int error_number;
};

// "[Errno 13] Permission denied: '/path'"; with a second path "... '/a' -> '/b'";
// with an empty path only "[Errno 13] Permission denied".
std::string os_error_text(int error_number, const std::string& path = {},
                          const std::string& second_path = {});
// Throws FileSystemError for errno and the path(s) of the failed call.
[[noreturn]] void throw_os_error(int error_number, const std::string& path = {},
                                 const std::string& second_path = {});
}  // namespace quillmere
