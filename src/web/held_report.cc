#include "web/held_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quillmere {
namespace {
constexpr int LOAD_ATTEMPTS = 3;

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::optional<FileIdentity> identity_of(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim,
                      info.st_nlink};
}

// Whether the file can still hold the bytes it held at `loaded`. Losing a name (deleted, or
// renamed over by a newer report) stamps the change time but leaves the bytes alone, so the
// change time only counts while the file has all its names.
bool unchanged_since(const FileIdentity& loaded, const FileIdentity& now) {
  return loaded.device == now.device && loaded.inode == now.inode && loaded.size == now.size &&
         same_time(loaded.modified, now.modified) &&
         (now.links < loaded.links || same_time(loaded.changed, now.changed));
}

// Reads exactly `size` bytes from `offset`. False at the end of the file before that; throws
// FileSystemError when the file cannot be read.
bool read_exactly(int fd, char* into, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t count = ::pread(fd, into, size, offset);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw_os_error(errno);
    }
    if (count == 0) return false;
    into += count;
    size -= static_cast<std::size_t>(count);
    offset += count;
  }
  return true;
}

struct Descriptor {
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
  int fd;
};

// The index of the file's text, read into `buffer` while the file stays as it was; nullopt
// when it is unusable. Throws FileSystemError when it cannot be read.
std::optional<LoadedReport> load_from(int fd, ReportBuffer& buffer) {
  for (int attempt = 0; attempt < LOAD_ATTEMPTS; ++attempt) {
    const std::optional<FileIdentity> before = identity_of(fd);
    if (!before || before->size < 0) return std::nullopt;
    const auto size = static_cast<std::size_t>(before->size);
    char* text = buffer.reserve(size);
    if (!read_exactly(fd, text, size, 0)) continue;  // cut short meanwhile
    const std::optional<FileIdentity> after = identity_of(fd);
    if (!after || !unchanged_since(*before, *after) ||
        !same_time(before->changed, after->changed)) {
      continue;  // written while it was read: what was read may be no state the file was ever in
    }
    std::optional<ReportIndex> index = index_report(std::string_view(text, size));
    if (!index) return std::nullopt;
    return LoadedReport{std::move(index->summary),
                        std::make_shared<const HeldReport>(fd, *before, index->groups,
                                                           index->cleanup_candidates)};
  }
  return std::nullopt;  // a file that keeps changing is skipped like one that cannot be read
}
}  // namespace

char* ReportBuffer::reserve(std::size_t size) {
  if (size > capacity_ || !data_) {
    data_.reset();  // the old room first: these can be hundreds of MB
    data_.reset(new char[size == 0 ? 1 : size]);
    capacity_ = size;
  }
  return data_.get();
}

HeldReport::~HeldReport() { ::close(fd_); }

void HeldReport::check_unchanged() const {
  const std::optional<FileIdentity> now = identity_of(fd_);
  if (!now || !unchanged_since(identity_, *now)) throw ReportChangedError();
}

std::string HeldReport::groups_answer() const { return answer("groups", groups_); }

std::string HeldReport::cleanup_candidates_answer() const {
  return answer("cleanup_candidates", cleanup_candidates_);
}

std::string HeldReport::answer(const char* key, const ListRange& range) const {
  check_unchanged();
  if (!range.present) return list_answer(key, std::nullopt);
  std::string text = list_answer(key, std::string_view());
  const std::size_t list_at = text.size() - 2;  // before the closing "\n}"
  const std::size_t length = range.end - range.begin;
  text.resize(text.size() + length);
  text.replace(text.size() - 2, 2, "\n}");
  if (!read_exactly(fd_, text.data() + list_at, length, static_cast<off_t>(range.begin))) {
    throw ReportChangedError();
  }
  // Checked again after reading: a write meanwhile may have put other bytes in the answer.
  check_unchanged();
  return text;
}

std::optional<LoadedReport> load_held_report(const std::string& path, ReportBuffer& buffer) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  try {
    std::optional<LoadedReport> report = load_from(file.fd, buffer);
    if (report) file.release();  // the held report owns it now
    return report;
  } catch (const std::exception&) {
    return std::nullopt;  // unreadable reports are skipped without a word
  }
}
}  // namespace quillmere
