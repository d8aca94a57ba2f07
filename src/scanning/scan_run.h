// A whole scan from start to end: the review folder and its logs, the walk of every requested
// folder, duplicate detection, the summary and the report files. A scan only reads user files.
#pragma once
#include <optional>
#include <string>
#include <vector>
#include "detection/digest_cache.h"
#include "foundation/progress.h"
#include "foundation/records.h"

namespace quillmere {
struct ScanRequest {
  // Folders to scan, in order; empty means the default folders (Downloads, then Desktop).
  // A folder given twice, or one inside another, is walked once ("~" is expanded).
  std::vector<std::string> folders;
  std::vector<std::string> excludes;  // folders to pass over ("~" is expanded)
  bool include_hidden = false;
  // The folder that receives the review folder ("~" expanded, created when missing); the home
  // folder when unset.
  std::optional<std::string> output_root;
  ProgressCallback progress;  // events on the calling thread; none when empty
  // Files of a size met twice are read on the second core while the walk goes on; the results
  // and events are the same either way. The walk keeps one core busy and the hashing both, so
  // this lets the hashing start a walk's length earlier (bench/whole_scan_bench runs both ways).
  bool hash_during_walk = true;
  // Digests of unchanged files are taken from this cache and new ones stored there; none when
  // unset. The outputs are the same either way, but for one scan-log line with the count of
  // digests reused and, when the cache had to be set aside, one error-log line.
  std::optional<DigestCacheOptions> digest_cache;
  // The registry file (review_registry.h) that lists the review folder as soon as it exists;
  // none when unset. A registry that cannot be written costs one error-log line, not the scan.
  std::optional<std::string> review_registry;
};

// Runs the scan on the calling thread and returns its result, whose summary lists the twelve
// report and log paths. Problems with single folders and files become ignored paths and
// errors. Anything else (the review folder cannot be created, a report cannot be written, a
// requested folder cannot be examined) is thrown as it is, and what was already created stays.
// Several scans may run at once; each gets a review folder of its own.
ScanResult scan_folders(const ScanRequest& request = {});
}  // namespace quillmere
