// The safe walk of one scan folder: every regular file becomes a FileRecord, every office lock
// file a CleanupCandidate, everything a rule keeps out an IgnoredPath, and everything that could
// not be read a ScanError. It only lists folders and reads metadata; it never walks into or
// reads through a symbolic link and never opens, changes, moves or deletes a file.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include "foundation/progress.h"
#include "foundation/records.h"
#include "foundation/sizes.h"

namespace quillmere {
class LineLogger;

inline constexpr const char* KIND_UNREADABLE_DIRECTORY = "unreadable_directory";
inline constexpr const char* KIND_UNREADABLE_FILE = "unreadable_file";
inline constexpr const char* KIND_FILESYSTEM_ERROR = "filesystem_error";

// File counts per extension, keys in the order first met.
class ExtensionTally {
 public:
  void add(const std::string& extension);
  const ExtensionCounts& counts() const { return counts_; }

 private:
  ExtensionCounts counts_;
  std::unordered_map<std::string, std::size_t> index_;  // extension -> position in counts_
};

// What the walks of one scan collect; the scan run passes the same value to every walk, so
// numbering and counts run across all scan folders.
struct WalkResults {
  std::vector<FileRecord> records;                  // walk order
  std::vector<CleanupCandidate> cleanup_candidates;  // walk order
  std::vector<IgnoredPath> ignored;                 // in the order recorded
  std::vector<ScanError> errors;                    // in the order met
  ExtensionTally extension_counts;                  // file records only
};

struct WalkOptions {
  bool include_hidden = false;
  std::vector<std::string> excluded_folders;  // already resolved
  LineLogger* scan_log = nullptr;             // ignored paths and cleanup candidates; may be null
  LineLogger* error_log = nullptr;            // errors; may be null
  ProgressCallback progress;                  // "path_seen", "file_scanned"; may be empty
  // Told of each new file record, with all records so far (the new one last), before its
  // "file_scanned"; may be empty.
  std::function<void(const std::vector<FileRecord>&)> record_added;
};

// Walks `folder` depth first, appending to `results`. Runs on the caller's thread; the
// callback and loggers are called on it. Per-entry file-system failures become errors and the
// walk goes on; other failures (and a failure of the callback) propagate.
void walk_directory(const std::string& folder, const WalkOptions& options, WalkResults& results);

// Appends the ignored path and writes its "ignored_path" INFO line.
void record_ignored(std::vector<IgnoredPath>& ignored, LineLogger* logger, const std::string& path,
                    std::string_view reason);
// Appends the error and writes its "scan_error" ERROR line.
void record_error(std::vector<ScanError>& errors, LineLogger* logger, const std::string& path,
                  std::string_view kind, const std::string& message);
}  // namespace quillmere
