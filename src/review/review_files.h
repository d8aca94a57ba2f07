// File access shared by the review units: whole-file reads with the system's error texts, JSON
// files, folder creation.
#pragma once
#include <string>
#include "foundation/json_writer.h"
#include "review/file_cache.h"

namespace quillmere {
// An open read-only descriptor, closed when the value goes.
class OpenFile {
 public:
  // Follows links; throws FileSystemError naming `path` when it cannot be opened.
  explicit OpenFile(const std::string& path);
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }
  // Throws FileSystemError naming the path.
  FileIdentity identity() const;
  // The whole content from the start; throws FileSystemError (a folder gives EISDIR).
  std::string read_all() const;

 private:
  std::string path_;
  int fd_;
};

// The value for the file's current content: the one `cache` holds for it, or `parse` of the
// file's text, remembered only when the file did not change while it was read. Throws
// FileSystemError when the file cannot be read, and whatever `parse` throws.
template <typename Value, typename Parse>
Value read_cached(FileCache<Value>& cache, const std::string& path, Parse parse) {
  const OpenFile file(path);
  const FileIdentity identity = file.identity();
  if (auto value = cache.find(path, identity)) return *value;
  Value value = parse(file.read_all());
  if (file.identity() == identity) cache.store(path, identity, value);
  return value;
}

// The whole content of a file; throws FileSystemError.
std::string read_text_file(const std::string& path);
// The file read as UTF-8 JSON; ValidationError with the reader's description when the text is
// not valid UTF-8 or not JSON, FileSystemError when it cannot be read.
Json read_json_file(const std::string& path);
// Creates the folder and its missing parents; an existing folder is fine. FileSystemError.
void create_folders(const std::string& path);
}  // namespace quillmere
