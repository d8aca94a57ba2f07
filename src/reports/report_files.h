// The report files written at the end of a scan: the summary, the records and the full report
// as JSON, the group, cleanup and Actual lists as CSV, the empty restore map, the first
// approval state and the HTML report. Each file is streamed: no report exists whole in memory.
#pragma once
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>
#include "foundation/records.h"
#include "reports/review_folder.h"

namespace quillmere {
// Report-path key and file path, in the order reports list them.
using ReportPaths = std::vector<std::pair<std::string, std::string>>;

// The nine report files of a review folder: scan_summary_json, scan_records_json, report_json,
// report_csv, cleanup_candidates_csv, report_html, actual_index_csv, restore_map_json,
// approval_state_json. Touches nothing on disk.
ReportPaths report_paths_of(const ReviewFolders& folders);
// The path of report `key`; throws Error when there is none.
const std::string& path_of(const ReportPaths& paths, std::string_view key);

// Work on a thread of its own, its failure kept for finish(); done at once on the calling thread
// when no thread can be started.
class BackgroundTask {
 public:
  explicit BackgroundTask(std::function<void()> work);
  ~BackgroundTask();  // waits for the work
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;
  // Waits until the work is done; throws what it threw.
  void finish();

 private:
  std::exception_ptr failure_;
  std::thread thread_;
};

// The records report (scan_records_json) written on a thread of its own from construction on,
// so that it can overlap what comes before the other reports. The records must stay where they
// are, unchanged, until finish() or destruction, which both wait for the thread.
class RecordsReport {
 public:
  RecordsReport(std::string path, std::string scan_id, std::span<const FileRecord> records);
  // Waits until the file is written; throws what writing it threw.
  void finish() { writing_.finish(); }

 private:
  BackgroundTask writing_;
};

// What write_report_files leaves behind: the paths of the report files (report_paths_of the
// folders), and where the report JSON lies and how its writer left it (none when the file's
// status could not be read).
struct WrittenReportFiles {
  ReportPaths paths;
  std::optional<WrittenReport> report;
};

// Writes every report file whole, as if in this order: summary, records, report JSON, report
// CSV, cleanup CSV, Actual index, restore map (always an empty entry list), approval state
// (only when no file of that name exists; an existing one is never touched), HTML. Several are
// written at once, the later ones beside their places until every file before them is in
// place. Throws FileSystemError when a file cannot be written (files written before it stay),
// ValidationError for text that is not UTF-8. `records_report`, when given, is the records
// report already started, for these records, by the caller. Runs on the scanning thread; the
// review folder belongs to this one scan.
WrittenReportFiles write_report_files(const ScanSummary& summary,
                                      const std::vector<FileRecord>& records,
                                      const std::vector<DuplicateGroup>& groups,
                                      const std::vector<CleanupCandidate>& cleanup_candidates,
                                      const ReviewFolders& folders,
                                      RecordsReport* records_report = nullptr);

inline constexpr const char* REPORT_NOTE =
    "Quillmere detects duplicate candidates locally. Only approved duplicates can be moved to the "
    "recoverable Quillmere Vault.";
inline constexpr const char* RESTORE_MAP_NOTE =
    "Entries are added only after approved duplicates are moved to the Quillmere Vault.";
inline constexpr const char* SCAN_APPROVAL_STATE_NOTE =
    "Approval decisions are stored here before any vault movement.";
}  // namespace quillmere
