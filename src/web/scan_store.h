// The in-memory index of scans that the pages and the API read: for every scan its summary,
// its duplicate groups and its cleanup candidates, filled at start-up from earlier report
// files and afterwards with every scan that finishes. One instance is shared by all request
// threads and the scan worker; every method may be called concurrently.
//
// Groups and cleanup candidates are only ever sent whole, so they are kept as the JSON text
// of their answers: a request for 100,000 groups copies text instead of converting records.
// A scan's file records, ignored paths and errors are never served and never kept.
#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/records.h"

namespace quillmere {
// JSON text shared between the store and the answers written from it; never changed.
using SharedText = std::shared_ptr<const std::string>;

class ScanStore {
 public:
  // Stores a finished scan under its summary's scan_id and makes it the latest scan. A scan
  // already stored under that id is replaced and its place in the store's order is kept.
  // Throws ValidationError when a text of the result is not valid UTF-8; nothing is stored then.
  void add(const ScanResult& result);

  // Loads the `limit` report files with the newest modification times found in the review
  // folders directly inside `root` ("Quillmere_Review_..."/01_Reports/quillmere_report.json),
  // reading them on a few threads. Unusable reports (see read_served_report) are skipped
  // silently and still count towards the limit. Stored newest first, so of two reports with
  // one scan id the older stays; the newest usable report becomes the latest scan.
  void load_existing(const std::string& root, std::size_t limit = 25);

  // Every stored summary, by completed_at text descending; equal texts keep the store's order.
  std::vector<ScanSummary> list() const;
  // The summary of `scan_id`, or nullopt when no such scan is stored.
  std::optional<ScanSummary> get_summary(const std::string& scan_id) const;
  // The text of the object {"groups": [...]} of `scan_id`, or nullopt for an unknown scan.
  std::optional<SharedText> get_groups(const std::string& scan_id) const;
  // The text of the object {"cleanup_candidates": [...]}, or nullopt for an unknown scan.
  std::optional<SharedText> get_cleanup_candidates(const std::string& scan_id) const;
  // The summary's review_folder (not checked on disk), or nullopt for an unknown scan.
  std::optional<std::string> get_review_folder(const std::string& scan_id) const;
  // The summary of the latest scan, or nullopt when there is none.
  std::optional<ScanSummary> latest() const;

  // What is kept of one scan. Public so that loading can build them off the lock.
  struct StoredScan {
    std::shared_ptr<const ScanSummary> summary;
    SharedText groups;
    SharedText cleanup_candidates;
  };

 private:
  const StoredScan* find_locked(const std::string& scan_id) const;
  void store_locked(StoredScan scan);

  mutable std::mutex mutex_;  // guards the members below; never held during file I/O
  std::vector<StoredScan> scans_;  // in the order each scan id was first stored
  std::unordered_map<std::string, std::size_t> index_by_id_;
  std::optional<std::string> latest_id_;
};

// The JSON text of {"groups": [...]} and {"cleanup_candidates": [...]} as the routes send them.
SharedText groups_text(const std::vector<DuplicateGroup>& groups);
SharedText cleanup_candidates_text(const std::vector<CleanupCandidate>& candidates);
}  // namespace quillmere
