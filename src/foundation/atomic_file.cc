#include "foundation/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "foundation/errors.h"
#include "platform/durable_files.h"
#include "platform/exclusive_rename.h"

namespace quillmere {
namespace {
constexpr std::size_t BUFFER_LIMIT = 1 << 16;

// Buffers the text and writes it to a descriptor; errors name the target file, the one the
// user knows, not the temporary.
class DescriptorSink : public JsonSink {
 public:
  DescriptorSink(int fd, const std::string& error_path) : fd_(fd), error_path_(error_path) {}
  void write(std::string_view text) override {
    buffer_.append(text);
    if (buffer_.size() >= BUFFER_LIMIT) flush();
  }
  void flush() {
    if (const int error = write_all(fd_, buffer_)) throw_os_error(error, error_path_);
    buffer_.clear();
  }

 private:
  int fd_;
  const std::string& error_path_;
  std::string buffer_;
};

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A link at `path` is written through, as an ordinary write would, so the link stays a link.
std::string target_of(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

// Creates a fresh temporary file beside `target`; returns its descriptor and fills `temp_path`.
int open_temporary(const std::string& target, std::string& temp_path) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = folder_of(target);
  const std::string name = target.substr(target.rfind('/') + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path = folder + "/." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
                std::to_string(counter.fetch_add(1));
    const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) throw_os_error(errno, target);  // e.g. the folder is missing
  }
  throw_os_error(EEXIST, temp_path);
}

void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The rename has happened; a file system that cannot sync a folder still holds the new file,
  // so this last step is best effort rather than a reason to report the write as failed.
  flush_to_disk(fd);
  ::close(fd);
}
}  // namespace

void write_file_atomically(const std::string& path,
                           const std::function<void(JsonSink& sink)>& write_content,
                           struct stat* written) {
  const std::string target = target_of(path);
  std::string temp_path;
  const int fd = open_temporary(target, temp_path);
  try {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
      if (::fchmod(fd, existing.st_mode & 07777) != 0) throw_os_error(errno, path);
    }
    DescriptorSink sink(fd, path);
    write_content(sink);
    sink.flush();
    if (int error = flush_to_disk(fd)) throw_os_error(error, path);
    if (::rename(temp_path.c_str(), target.c_str()) != 0) throw_os_error(errno, temp_path, path);
  } catch (...) {
    ::close(fd);
    ::unlink(temp_path.c_str());
    throw;
  }
  // The rename changed the file's status-change time, so its status is taken only now.
  const int status = written ? ::fstat(fd, written) : 0;
  const int status_error = errno;
  if (::close(fd) != 0) throw_os_error(errno, path);
  if (status != 0) throw_os_error(status_error, path);
  sync_folder(folder_of(target));
}

DeferredFile::DeferredFile(std::string path) : path_(std::move(path)) {
  fd_ = open_temporary(path_, temp_path_);
}

DeferredFile::~DeferredFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!placed_) ::unlink(temp_path_.c_str());
}

void DeferredFile::write(const std::function<void(JsonSink& sink)>& write_content) {
  DescriptorSink sink(fd_, path_);
  write_content(sink);
  sink.flush();
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) throw_os_error(errno, path_);
}

void DeferredFile::put_in_place() {
  if (::rename(temp_path_.c_str(), path_.c_str()) != 0) throw_os_error(errno, temp_path_, path_);
  placed_ = true;
}

bool write_file_atomically_if_absent(const std::string& path,
                                     const std::function<void(JsonSink& sink)>& write_content) {
  std::string temp_path;
  const int fd = open_temporary(path, temp_path);
  try {
    DescriptorSink sink(fd, path);
    write_content(sink);
    sink.flush();
    if (int error = flush_to_disk(fd)) throw_os_error(error, path);
  } catch (...) {
    ::close(fd);
    ::unlink(temp_path.c_str());
    throw;
  }
  const int closed = ::close(fd) == 0 ? 0 : errno;
  const int placed = closed != 0 ? closed : rename_no_replace(temp_path, path);
  if (placed != 0) ::unlink(temp_path.c_str());
  if (placed == EEXIST) return false;
  if (placed != 0) throw_os_error(placed, path);
  sync_folder(folder_of(path));
  return true;
}

void write_json_file_atomically(const std::string& path, const Json& value, struct stat* written) {
  write_file_atomically(
      path,
      [&](JsonSink& sink) {
        JsonWriter writer(sink);
        writer.value(value);
      },
      written);
}
}  // namespace quillmere
