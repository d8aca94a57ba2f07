// A report file loaded at start-up and kept open instead of in memory. Twenty-five reports of
// 100,000 groups are gigabytes of text, so the store keeps of each only its summary, the open
// descriptor and where the two served lists lie in it, and reads a list back when it is asked
// for. The descriptor keeps the bytes that were checked at load even when the file is renamed
// over or deleted; a file changed in place is noticed and never served.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/json_writer.h"
#include "foundation/records.h"
#include "reports/report_reader.h"

namespace quillmere {
// The answer of a route that needs a list of a report file changed since it was loaded.
constexpr const char* REPORT_CHANGED_MESSAGE =
    "The scan's report file changed on disk after Quillmere loaded it. Restart Quillmere to load "
    "it again.";
struct ReportChangedError : Error {
  ReportChangedError() : Error(REPORT_CHANGED_MESSAGE) {}
};

// What tells one state of a file from another.
struct ReportIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  nlink_t links = 0;
};

// Room for reading reports into, reused from one report to the next so that each page of it
// is faulted in once per loading thread instead of once per report.
class ReportBuffer {
 public:
  // Room for a whole report of `size` bytes.
  char* reserve(std::size_t size);
  // Room for the window that a report in the writer's layout is checked through.
  std::vector<char>& window() { return window_; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::vector<char> window_;
};

class HeldReport {
 public:
  HeldReport(int fd, ReportIdentity identity, ListRange groups, ListRange cleanup_candidates)
      : fd_(fd), identity_(identity), groups_(groups), cleanup_candidates_(cleanup_candidates) {}
  ~HeldReport();
  HeldReport(const HeldReport&) = delete;
  HeldReport& operator=(const HeldReport&) = delete;

  // {"groups": [...]} and {"cleanup_candidates": [...]} as at load. Throw ReportChangedError
  // when the file is no longer what was loaded, FileSystemError when it cannot be read.
  std::string groups_answer() const;
  std::string cleanup_candidates_answer() const;
  // Throws ReportChangedError when the file is no longer what was loaded.
  void check_unchanged() const;

 private:
  std::string answer(const char* key, const ListRange& range) const;

  int fd_;
  ReportIdentity identity_;
  ListRange groups_;
  ListRange cleanup_candidates_;
};

struct LoadedReport {
  Json summary;  // as stored
  std::shared_ptr<const HeldReport> file;
};

// Writes the whole text of one answer, {"<key>": [...]}, as the store would keep it.
using AnswerWriter = std::function<void(JsonSink&)>;

// The report file that a scan of this process has just written at `path`, held open when the
// groups and cleanup candidates in it are byte for byte what the two writers write, so that
// the scan is served from its file instead of from a second copy of its lists. Null when the
// file cannot be read, differs, or changes while it is compared. The file is read in blocks and
// the answers are compared as they are written: neither exists whole in memory. Throws what the
// writers throw.
std::shared_ptr<const HeldReport> hold_written_report(const std::string& path,
                                                      const AnswerWriter& write_groups,
                                                      const AnswerWriter& write_cleanup_candidates);

// The report file that a scan of this process has just written, held open with its lists where
// the writer put them, when it is still the same file with the size, times and links the writer
// left it with; null otherwise (then hold_written_report can still compare it).
std::shared_ptr<const HeldReport> hold_report_as_written(const WrittenReport& written);

// How much of a report is read at a time while it is checked: little enough to stay in the
// processor's cache between being read and being checked (a whole core's cache is too much),
// large enough that the reads themselves cost little.
constexpr std::size_t REPORT_READ_PIECE = 1 << 19;

// The usable report at `path` (as index_report tells), held open; nullopt when it cannot be
// read or is unusable. The text is read into `buffer`, `piece` bytes at a time while it is in
// the writer's layout, and whole otherwise.
std::optional<LoadedReport> load_held_report(const std::string& path, ReportBuffer& buffer,
                                            std::size_t piece = REPORT_READ_PIECE);
}  // namespace quillmere
