// The in-memory index of scans that the pages and the API read: for every scan its summary,
// its duplicate groups and its cleanup candidates, filled at start-up from earlier report
// files and afterwards with every scan that finishes. One instance is shared by all request
// threads and the scan worker; every method may be called concurrently.
//
// Groups and cleanup candidates are only ever sent whole, as JSON text that is never converted
// from records on request. A scan keeps its report file open (held_report.h) and reads the
// text from it when asked: the reports found at start-up can be gigabytes, and a scan finished
// in this process would otherwise double its lists in memory at its end. Only a finished scan
// whose report file is missing or does not hold exactly its lists keeps their texts instead.
// A scan's file records, ignored paths and errors are never served and never kept.
//
// Scans beyond those loaded at start-up are found on demand in the registry of review folders
// (review_registry.h): a scan id the store does not hold is looked up there and its report
// loaded from its review folder, wherever that lies. Such a scan is served by id like any
// other, but is not listed and never becomes the latest.
//
// Summaries are kept as JSON objects: a finished scan's in its summary's JSON form, a loaded
// report's exactly as the report holds it (members the program does not know kept, missing
// ones missing), and served as kept.
#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/records.h"
#include "reports/held_report.h"

namespace quillmere {
// JSON text shared between the store and the answers written from it; never changed.
using SharedText = std::shared_ptr<const std::string>;
// A stored summary object, shared the same way.
using SharedSummary = std::shared_ptr<const Json>;

class ScanStore {
 public:
  // `registry_file`: the registry that unknown scan ids are looked up in; none when unset.
  explicit ScanStore(std::optional<std::string> registry_file = std::nullopt)
      : registry_file_(std::move(registry_file)) {}

  // Stores a finished scan under its summary's scan_id and makes it the latest scan. A scan
  // already stored under that id is replaced and its place in the store's order is kept.
  // Served from the summary's "report_json" file when that holds exactly the scan's lists, from
  // texts kept in memory otherwise; the answers are the same.
  // Throws ValidationError when a text of the result is not valid UTF-8; nothing is stored then.
  void add(const ScanResult& result);

  // Loads the `limit` report files (report_file_path) with the newest modification times found
  // in the review folders directly inside `root` ("Quillmere_Review_..."), reading them on a
  // few threads. Unusable reports (see parse_served_report) are skipped silently and still
  // count towards the limit. Stored newest first, so of two reports with
  // one scan id the older stays; the newest usable report becomes the latest scan.
  void load_existing(const std::string& root, std::size_t limit = 25);

  // Every stored summary but those found on demand, by completed_at text descending (missing or not a text: last); equal
  // texts keep the store's order.
  std::vector<SharedSummary> list() const;
  // The summary of `scan_id`, or null when no such scan is stored or registered. This and the
  // other lookups by id below read the registry and a report on a miss.
  SharedSummary get_summary(const std::string& scan_id) const;
  // The text of the object {"groups": [...]} of `scan_id`, or nullopt for an unknown scan.
  // For a scan served from its report file, throws ReportChangedError when that file changed
  // since it was held, and FileSystemError when it cannot be read.
  std::optional<SharedText> get_groups(const std::string& scan_id) const;
  // The text of the object {"cleanup_candidates": [...]}, or nullopt for an unknown scan;
  // throws as get_groups.
  std::optional<SharedText> get_cleanup_candidates(const std::string& scan_id) const;
  // The summary's review_folder (not checked on disk), or nullopt for an unknown scan.
  std::optional<std::string> get_review_folder(const std::string& scan_id) const;
  // The summary of the latest scan, or null when there is none.
  SharedSummary latest() const;
  // The review folders of all stored scans, in the store's order (not those found on demand).
  std::vector<std::string> review_folders() const;

  // What is kept of one scan. Public so that loading can build them off the lock.
  struct StoredScan {
    SharedSummary summary;  // an object with a non-empty text scan_id
    // A scan whose report file cannot serve it: the answers' texts.
    SharedText groups;
    SharedText cleanup_candidates;
    // Otherwise the report file the answers are read from.
    std::shared_ptr<const HeldReport> report;
  };

 private:
  enum class List { groups, cleanup_candidates };
  std::optional<SharedText> get_list(const std::string& scan_id, List list) const;
  std::optional<StoredScan> find(const std::string& scan_id) const;
  std::optional<StoredScan> load_registered(const std::string& scan_id) const;
  SharedText read_list(const std::shared_ptr<const HeldReport>& report, List list) const;
  const StoredScan* find_locked(const std::string& scan_id) const;
  void store_locked(StoredScan scan);

  mutable std::mutex mutex_;  // guards the members below; never held during file I/O
  std::vector<StoredScan> scans_;  // in the order each scan id was first stored
  std::unordered_map<std::string, std::size_t> index_by_id_;
  std::optional<std::string> latest_id_;
  // Scans found in the registry: served by id, never listed.
  mutable std::unordered_map<std::string, StoredScan> registered_;
  const std::optional<std::string> registry_file_;

  // The answers last read from held reports: a page that asks again is answered without
  // reading hundreds of MB anew. Small, as the point of holding reports is not to keep them.
  struct ReadAnswer {
    std::shared_ptr<const HeldReport> report;  // kept alive so that it cannot be mistaken
    List list;
    SharedText text;
  };
  static constexpr std::size_t READ_ANSWERS_KEPT = 2;
  mutable std::mutex read_answers_mutex_;
  mutable std::vector<ReadAnswer> read_answers_;  // the most recent last
};

// The JSON text of {"groups": [...]} and {"cleanup_candidates": [...]} as the routes send them.
SharedText groups_text(const std::vector<DuplicateGroup>& groups);
SharedText cleanup_candidates_text(const std::vector<CleanupCandidate>& candidates);
}  // namespace quillmere
