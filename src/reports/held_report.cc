#include "reports/held_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_status.h"

namespace quillmere {
namespace {
constexpr int LOAD_ATTEMPTS = 3;
constexpr std::size_t COMPARE_BLOCK = 1 << 20;

ReportIdentity identity_in(const struct stat& info) {
  return ReportIdentity{info.st_dev,         info.st_ino,        info.st_size,
                        modified_time(info), changed_time(info), info.st_nlink};
}

std::optional<ReportIdentity> identity_of(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return identity_in(info);
}

// Whether the file can still hold the bytes it held at `loaded`. Losing a name (deleted, or
// renamed over by a newer report) stamps the change time but leaves the bytes alone, so the
// change time only counts while the file has all its names.
bool unchanged_since(const ReportIdentity& loaded, const ReportIdentity& now) {
  return loaded.device == now.device && loaded.inode == now.inode && loaded.size == now.size &&
         same_instant(loaded.modified, now.modified) &&
         (now.links < loaded.links || same_instant(loaded.changed, now.changed));
}

// Whether the file at `fd` is still exactly as it was at `before`, with all its names, so that
// what was read between the two is one state the file was in.
bool same_throughout(int fd, const ReportIdentity& before) {
  const std::optional<ReportIdentity> after = identity_of(fd);
  return after && unchanged_since(before, *after) && same_instant(before.changed, after->changed);
}

// Up to `size` bytes from `offset`; 0 at the end of the file, -1 when it cannot be read.
ssize_t read_some(int fd, char* into, std::size_t size, std::size_t offset) {
  for (;;) {
    const ssize_t count = ::pread(fd, into, size, static_cast<off_t>(offset));
    if (count >= 0 || errno != EINTR) return count;
  }
}

// Reads exactly `size` bytes from `offset`. False at the end of the file before that; throws
// FileSystemError when the file cannot be read.
bool read_exactly(int fd, char* into, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t count = read_some(fd, into, size, static_cast<std::size_t>(offset));
    if (count < 0) throw_os_error(errno);
    if (count == 0) return false;
    into += count;
    size -= static_cast<std::size_t>(count);
    offset += count;
  }
  return true;
}

// The offset just past the first `marker` in the file at or after `from`, or nullopt.
std::optional<std::size_t> end_of_marker(int fd, std::string_view marker, std::size_t from) {
  std::vector<char> window(COMPARE_BLOCK);
  std::size_t kept = 0;       // the end of the previous block, where a marker may begin
  std::size_t offset = from;  // the file offset of window[kept]
  for (;;) {
    const ssize_t count = read_some(fd, window.data() + kept, window.size() - kept, offset);
    if (count <= 0) return std::nullopt;
    const std::string_view text(window.data(), kept + static_cast<std::size_t>(count));
    const std::size_t found = text.find(marker);
    if (found != std::string_view::npos) return offset - kept + found + marker.size();
    offset += static_cast<std::size_t>(count);
    kept = std::min(marker.size() - 1, text.size());
    std::memmove(window.data(), text.data() + text.size() - kept, kept);
  }
}

// Compares what a writer writes with the answer list_answer makes of a list that starts at
// `begin` in the file: `prefix`, the file's bytes from `begin`, then "\n}". As the writer's last
// two bytes only show where the list ends, they are held back until it is done.
class AnswerComparison : public JsonSink {
 public:
  AnswerComparison(int fd, std::string prefix, std::size_t begin)
      : fd_(fd), prefix_(std::move(prefix)), begin_(begin), next_(begin) {}

  void write(std::string_view text) override {
    if (text.size() >= CLOSING.size()) {
      compare(held_);
      compare(text.substr(0, text.size() - CLOSING.size()));
      held_.assign(text.substr(text.size() - CLOSING.size()));
      return;
    }
    held_.append(text);
    if (held_.size() > CLOSING.size()) {
      const std::size_t extra = held_.size() - CLOSING.size();
      compare(std::string_view(held_).substr(0, extra));
      held_.erase(0, extra);
    }
  }

  // Where the list lies, once the writer is done; nullopt when the texts differ.
  std::optional<ListRange> range() const {
    if (differs_ || prefix_matched_ < prefix_.size() || held_ != CLOSING) return std::nullopt;
    return ListRange{begin_, next_, true};
  }

 private:
  static constexpr std::string_view CLOSING = "\n}";

  void compare(std::string_view text) {
    if (differs_) return;
    const std::size_t from_prefix = std::min(text.size(), prefix_.size() - prefix_matched_);
    if (text.substr(0, from_prefix) != std::string_view(prefix_).substr(prefix_matched_, from_prefix)) {
      differs_ = true;
      return;
    }
    prefix_matched_ += from_prefix;
    text.remove_prefix(from_prefix);
    while (!text.empty()) {
      if (next_ >= block_start_ + block_size_) {
        block_.resize(COMPARE_BLOCK);
        const ssize_t count = read_some(fd_, block_.data(), block_.size(), next_);
        if (count <= 0) {
          differs_ = true;  // the file ends first, or cannot be read: either way not served from it
          return;
        }
        block_start_ = next_;
        block_size_ = static_cast<std::size_t>(count);
      }
      const std::size_t length = std::min(text.size(), block_start_ + block_size_ - next_);
      if (std::memcmp(text.data(), block_.data() + (next_ - block_start_), length) != 0) {
        differs_ = true;
        return;
      }
      next_ += length;
      text.remove_prefix(length);
    }
  }

  const int fd_;
  const std::string prefix_;
  std::size_t prefix_matched_ = 0;
  const std::size_t begin_;
  std::size_t next_;  // the file offset of the next byte to compare
  std::vector<char> block_;
  std::size_t block_start_ = 0;
  std::size_t block_size_ = 0;
  std::string held_;
  bool differs_ = false;
};

// Where the list `key` lies in the file, at or after `from`, when it is what `write` writes.
std::optional<ListRange> written_list(int fd, const std::string& key, std::size_t from,
                                      const AnswerWriter& write) {
  // In the writer's layout only the report's own members begin a line with two spaces and a
  // quotation mark; the comparison below rules out any other text anyway.
  const std::string marker = "\n  \"" + key + "\": ";
  const std::optional<std::size_t> begin = end_of_marker(fd, marker, from);
  if (!begin) return std::nullopt;
  AnswerComparison comparison(fd, "{" + marker, *begin);
  write(comparison);
  return comparison.range();
}

struct ReportDescriptor {
  explicit ReportDescriptor(int fd) : fd(fd) {}
  ~ReportDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
  int fd;
};

// The index of the file's text, read whole into `buffer` while the file stays as it was; nullopt
// when it is unusable. Throws FileSystemError when it cannot be read.
std::optional<LoadedReport> load_whole(int fd, ReportBuffer& buffer) {
  for (int attempt = 0; attempt < LOAD_ATTEMPTS; ++attempt) {
    const std::optional<ReportIdentity> before = identity_of(fd);
    if (!before || before->size < 0) return std::nullopt;
    const auto size = static_cast<std::size_t>(before->size);
    char* text = buffer.reserve(size);
    if (!read_exactly(fd, text, size, 0)) continue;  // cut short meanwhile
    if (!same_throughout(fd, *before)) {
      continue;  // written while it was read: what was read may be no state the file was ever in
    }
    std::optional<ReportOutline> index = index_report(std::string_view(text, size));
    if (!index) return std::nullopt;
    return LoadedReport{std::move(index->summary),
                        std::make_shared<const HeldReport>(fd, *before, index->groups,
                                                           index->cleanup_candidates)};
  }
  return std::nullopt;  // a file that keeps changing is skipped like one that cannot be read
}

// A report file read `piece` bytes at a time into a window that keeps only what the layout
// check still needs: a few MB instead of the whole file, which stays in the processor's cache
// from being read to being checked.
class ReportFileWindow : public TextWindow {
 public:
  ReportFileWindow(int fd, std::size_t file_size, std::size_t piece, std::vector<char>& room)
      : fd_(fd), piece_(piece), room_(room) {
    if (room_.size() < 2 * piece_) room_.resize(2 * piece_);
    size = file_size;
    window = std::string_view(room_.data(), 0);
  }

  bool read_more(std::size_t keep) override {
    if (cut_short || unreadable) return false;
    const std::size_t kept = offset + window.size() - keep;
    const std::size_t length = std::min(piece_, size - (offset + window.size()));
    if (kept + length > room_.size()) {
      // One piece of the layout longer than the room: a group of very many files.
      std::vector<char> larger(std::max(kept + length, room_.size() * 2));
      std::memcpy(larger.data(), window.data() + (keep - offset), kept);
      room_.swap(larger);
    } else {
      std::memmove(room_.data(), window.data() + (keep - offset), kept);
    }
    offset = keep;
    window = std::string_view(room_.data(), kept);
    try {
      if (!read_exactly(fd_, room_.data() + kept, length, static_cast<off_t>(keep + kept))) {
        cut_short = true;
        return false;
      }
    } catch (const FileSystemError&) {
      unreadable = true;
      return false;
    }
    window = std::string_view(room_.data(), kept + length);
    return true;
  }

  bool cut_short = false;  // the file ended before its size
  bool unreadable = false;

 private:
  const int fd_;
  const std::size_t piece_;
  std::vector<char>& room_;
};

// The index of the file's text when it is in the report writer's layout, checked as it is read
// while the file stays as it was: the whole text never is in memory at once. Otherwise as
// load_whole; nullopt when the file is unusable or cannot be read.
std::optional<LoadedReport> load_from(int fd, ReportBuffer& buffer, std::size_t piece) {
  for (int attempt = 0; attempt < LOAD_ATTEMPTS; ++attempt) {
    const std::optional<ReportIdentity> before = identity_of(fd);
    if (!before || before->size < 0) return std::nullopt;
    ReportFileWindow text(fd, static_cast<std::size_t>(before->size), piece, buffer.window());
    const WindowedIndex index = index_report_in_writer_layout(text);
    if (text.unreadable) return std::nullopt;
    if (text.cut_short) continue;
    if (!index.in_writer_layout) return load_whole(fd, buffer);
    if (!same_throughout(fd, *before)) {
      continue;  // written while it was read: what was read may be no state the file was ever in
    }
    if (!index.outline) return std::nullopt;
    return LoadedReport{std::move(index.outline->summary),
                        std::make_shared<const HeldReport>(fd, *before, index.outline->groups,
                                                           index.outline->cleanup_candidates)};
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
  const std::optional<ReportIdentity> now = identity_of(fd_);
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

std::shared_ptr<const HeldReport> hold_written_report(const std::string& path,
                                                      const AnswerWriter& write_groups,
                                                      const AnswerWriter& write_cleanup_candidates) {
  ReportDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  const std::optional<ReportIdentity> before = identity_of(file.fd);
  if (!before) return nullptr;
  const std::optional<ListRange> groups = written_list(file.fd, "groups", 0, write_groups);
  if (!groups) return nullptr;
  const std::optional<ListRange> cleanup_candidates =
      written_list(file.fd, "cleanup_candidates", groups->end, write_cleanup_candidates);
  if (!cleanup_candidates) return nullptr;
  if (!same_throughout(file.fd, *before)) {
    return nullptr;  // written while it was compared
  }
  return std::make_shared<const HeldReport>(file.release(), *before, *groups, *cleanup_candidates);
}

std::shared_ptr<const HeldReport> hold_report_as_written(const WrittenReport& written) {
  ReportDescriptor file(::open(written.path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0 || !S_ISREG(written.status.st_mode)) return nullptr;
  const ReportIdentity as_written = identity_in(written.status);
  // Another file by now, or this one written to since: only a comparison can tell.
  if (!same_throughout(file.fd, as_written)) return nullptr;
  const auto size = static_cast<std::size_t>(as_written.size);
  const ListRange groups{written.groups_begin, written.groups_end, true};
  const ListRange cleanup_candidates{written.cleanup_candidates_begin,
                                     written.cleanup_candidates_end, true};
  for (const ListRange& range : {groups, cleanup_candidates}) {
    if (range.begin > range.end || range.end > size) return nullptr;
  }
  return std::make_shared<const HeldReport>(file.release(), as_written, groups, cleanup_candidates);
}

std::optional<LoadedReport> load_held_report(const std::string& path, ReportBuffer& buffer,
                                            std::size_t piece) {
  ReportDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  try {
    std::optional<LoadedReport> report = load_from(file.fd, buffer, std::max<std::size_t>(piece, 1));
    if (report) file.release();  // the held report owns it now
    return report;
  } catch (const std::exception&) {
    return std::nullopt;  // unreadable reports are skipped without a word
  }
}
}  // namespace quillmere
