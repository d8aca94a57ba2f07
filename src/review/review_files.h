// File access shared by the review units: whole-file reads with the system's error texts, JSON
// files, folder creation, and the identity of a file's current content for caches.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include "foundation/json_writer.h"

namespace quillmere {
// The identity of a file's content as the file system reports it. Two equal identities mean the
// same file, not rewritten, renamed over, resized or touched in between.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;  // full precision
  std::int64_t changed_ns = 0;   // status change: catches a rewrite whose mtime was set back
  bool operator==(const FileIdentity&) const = default;
};
// The identity of an open descriptor; throws FileSystemError naming `path`.
FileIdentity identity_of(int fd, const std::string& path);

// An open read-only descriptor, closed when the value goes.
class OpenFile {
 public:
  // Follows links; throws FileSystemError naming `path` when it cannot be opened.
  explicit OpenFile(const std::string& path);
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }
  FileIdentity identity() const { return identity_of(fd_, path_); }
  // The whole content from the start; throws FileSystemError (a folder gives EISDIR).
  std::string read_all() const;

 private:
  std::string path_;
  int fd_;
};

// The whole content of a file; throws FileSystemError.
std::string read_text_file(const std::string& path);
// The file read as UTF-8 JSON; ValidationError with the reader's description when the text is
// not valid UTF-8 or not JSON, FileSystemError when it cannot be read.
Json read_json_file(const std::string& path);
// Creates the folder and its missing parents; an existing folder is fine. FileSystemError.
void create_folders(const std::string& path);
}  // namespace quillmere
