// Replacing a file whole so that readers and a crash only ever see the old or the new content:
// the text goes to a temporary file beside the target, is flushed to disk, and is then renamed
// over the target. A full disk or a failed write leaves the old file exactly as it was.
#pragma once
#include <sys/stat.h>

#include <functional>
#include <string>
#include <utility>
#include "foundation/json_writer.h"

namespace quillmere {
// Streams the new content of `path` into `write_content`'s sink. The folder of `path` must exist.
// A file that already stands at `path` keeps its permission bits; a new one gets 0666 less the
// umask, as an ordinary write would. Throws FileSystemError naming `path` (and, for the
// rename, the temporary file); an exception from `write_content` propagates. In both cases the
// temporary file is removed and `path` is untouched. `written`, when given, receives the status of
// the new file as it stands after the rename (taken from the open file, not looked up by name).
void write_file_atomically(const std::string& path,
                           const std::function<void(JsonSink& sink)>& write_content,
                           struct stat* written = nullptr);

// As above for a file that must not replace anything: the new content is put in place only
// when nothing stands at `path` (not even a dangling link), else nothing is written and false is
// returned. A failure leaves no file at `path`. Works on file systems without hard links too
// (platform/exclusive_rename.h).
bool write_file_atomically_if_absent(const std::string& path,
                                     const std::function<void(JsonSink& sink)>& write_content);

// A file written beside `path` first and put in its place later, or never: for a file that may
// only appear once the files before it were written. Not flushed to disk: it is a report, not a
// record of decisions. Failures throw FileSystemError naming `path` (and, for the rename, the
// temporary file). The temporary file goes with the object unless it was put in place.
class DeferredFile {
 public:
  explicit DeferredFile(std::string path);
  ~DeferredFile();
  DeferredFile(const DeferredFile&) = delete;
  DeferredFile& operator=(const DeferredFile&) = delete;

  // Streams the content into the temporary file and closes it.
  void write(const std::function<void(JsonSink& sink)>& write_content);
  // Renames the written file over `path`.
  void put_in_place();

 private:
  std::string path_;
  std::string temp_path_;
  int fd_ = -1;
  bool placed_ = false;
};

// The JSON text of `value` in the file format, written as above.
void write_json_file_atomically(const std::string& path, const Json& value,
                                struct stat* written = nullptr);
}  // namespace quillmere
