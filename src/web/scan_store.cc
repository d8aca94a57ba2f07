#include "web/scan_store.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

#include "foundation/json_writer.h"
#include "foundation/settings.h"
#include "reports/held_report.h"
#include "reports/review_folder.h"
#include "reports/review_registry.h"

namespace quillmere {
namespace fs = std::filesystem;

namespace {
constexpr unsigned MAX_LOAD_THREADS = 4;

template <typename Item>
void write_list_answer(JsonSink& sink, std::string_view key, const std::vector<Item>& items) {
  JsonWriter writer(sink);
  writer.begin_object();
  writer.key(key);
  writer.begin_array();
  for (const Item& item : items) write_json(writer, item);
  writer.end_array();
  writer.end_object();
}

template <typename Item>
SharedText list_text(std::string_view key, const std::vector<Item>& items) {
  StringSink sink;
  write_list_answer(sink, key, items);
  return std::make_shared<const std::string>(std::move(sink.text()));
}

// A summary's member when it is a text; "" otherwise (missing, or of another kind).
std::string stored_text(const Json& summary, const char* key) {
  const auto member = summary.find(key);
  return member != summary.end() && member->is_string() ? member->get<std::string>() : "";
}

std::optional<std::string> report_json_path(const ScanSummary& summary) {
  for (const auto& [key, path] : summary.report_paths) {
    if (key == "report_json") return path;
  }
  return std::nullopt;
}

struct LoadedReportFile {
  std::string path;
  fs::file_time_type modified;
};

// The report files of the review folders directly inside `root`, newest first. A folder
// reached through a symbolic link counts; anything that cannot be examined is passed over.
std::vector<LoadedReportFile> find_report_files(const std::string& root) {
  const std::string prefix = std::string(OUTPUT_PREFIX) + "_";
  std::vector<LoadedReportFile> reports;
  std::error_code error;
  fs::directory_iterator entries(root, error);
  if (error) return reports;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const std::string name = entries->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const fs::path report = report_file_path(entries->path().string());
    std::error_code stat_error;
    const auto modified = fs::last_write_time(report, stat_error);
    if (stat_error) continue;
    reports.push_back({report.string(), modified});
  }
  // Equal times: the larger path first, which for scan ids is the later scan.
  std::sort(reports.begin(), reports.end(), [](const LoadedReportFile& a, const LoadedReportFile& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.path > b.path;
  });
  return reports;
}

// Loads the reports on a few threads; the result keeps the order of `reports`.
std::vector<std::optional<LoadedReport>> load_reports(const std::vector<LoadedReportFile>& reports) {
  std::vector<std::optional<LoadedReport>> loaded(reports.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    ReportBuffer buffer;
    for (std::size_t i = next++; i < reports.size(); i = next++) {
      loaded[i] = load_held_report(reports[i].path, buffer);
    }
  };
  const std::size_t wanted = std::min<std::size_t>(
      {std::max(1u, std::thread::hardware_concurrency()), MAX_LOAD_THREADS, reports.size()});
  std::vector<std::thread> threads;
  try {
    for (std::size_t i = 1; i < wanted; ++i) threads.emplace_back(work);  // this thread works too
  } catch (const std::system_error&) {
    // No more threads to be had: the ones running share the rest.
  }
  work();
  for (std::thread& thread : threads) thread.join();
  return loaded;
}
}  // namespace

SharedText groups_text(const std::vector<DuplicateGroup>& groups) {
  return list_text("groups", groups);
}

SharedText cleanup_candidates_text(const std::vector<CleanupCandidate>& candidates) {
  return list_text("cleanup_candidates", candidates);
}

void ScanStore::add(const ScanResult& result) {
  // Done before the lock is taken: comparing or converting a large scan takes a while.
  StoredScan scan{std::make_shared<const Json>(to_json(result.summary)), nullptr, nullptr,
                  nullptr};
  // The texts of a large scan's lists, made while all its records are still alive, would be
  // the peak of the whole scan; its own report file already holds them.
  if (result.written_report) scan.report = hold_report_as_written(*result.written_report);
  const std::optional<std::string> path = report_json_path(result.summary);
  if (!scan.report && path) {
    scan.report = hold_written_report(
        *path, [&](JsonSink& sink) { write_list_answer(sink, "groups", result.groups); },
        [&](JsonSink& sink) {
          write_list_answer(sink, "cleanup_candidates", result.cleanup_candidates);
        });
  }
  if (!scan.report) {
    scan.groups = groups_text(result.groups);
    scan.cleanup_candidates = cleanup_candidates_text(result.cleanup_candidates);
  }
  std::lock_guard lock(mutex_);
  latest_id_ = result.summary.scan_id;
  store_locked(std::move(scan));
}

void ScanStore::load_existing(const std::string& root, std::size_t limit) {
  std::vector<LoadedReportFile> reports = find_report_files(root);
  if (reports.size() > limit) reports.resize(limit);
  std::vector<std::optional<LoadedReport>> loaded = load_reports(reports);

  std::lock_guard lock(mutex_);
  bool first = true;
  for (std::optional<LoadedReport>& report : loaded) {
    if (!report) continue;
    StoredScan scan;
    scan.summary = std::make_shared<const Json>(std::move(report->summary));
    scan.report = std::move(report->file);
    if (first) latest_id_ = stored_text(*scan.summary, "scan_id");
    first = false;
    store_locked(std::move(scan));
  }
}

std::vector<SharedSummary> ScanStore::list() const {
  std::vector<std::pair<std::string, SharedSummary>> keyed;
  {
    std::lock_guard lock(mutex_);
    keyed.reserve(scans_.size());
    for (const StoredScan& scan : scans_) {
      keyed.emplace_back(stored_text(*scan.summary, "completed_at"), scan.summary);
    }
  }
  // Texts compare bytewise, which for UTF-8 is the order of code points.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<SharedSummary> summaries;
  summaries.reserve(keyed.size());
  for (auto& [completed_at, summary] : keyed) summaries.push_back(std::move(summary));
  return summaries;
}

SharedSummary ScanStore::get_summary(const std::string& scan_id) const {
  const std::optional<StoredScan> scan = find(scan_id);
  return scan ? scan->summary : nullptr;  // a miss is an answer; the route picks its status
}

std::optional<SharedText> ScanStore::get_groups(const std::string& scan_id) const {
  return get_list(scan_id, List::groups);
}

std::optional<SharedText> ScanStore::get_cleanup_candidates(const std::string& scan_id) const {
  return get_list(scan_id, List::cleanup_candidates);
}

std::optional<SharedText> ScanStore::get_list(const std::string& scan_id, List list) const {
  const std::optional<StoredScan> scan = find(scan_id);
  if (!scan) return std::nullopt;
  if (!scan->report) return list == List::groups ? scan->groups : scan->cleanup_candidates;
  return read_list(scan->report, list);  // file I/O: off the lock
}

SharedText ScanStore::read_list(const std::shared_ptr<const HeldReport>& report, List list) const {
  // Checked on every request, also when answered from memory: a changed file is never served.
  report->check_unchanged();
  {
    std::lock_guard lock(read_answers_mutex_);
    for (const ReadAnswer& answer : read_answers_) {
      if (answer.report == report && answer.list == list) return answer.text;
    }
  }
  SharedText text = std::make_shared<const std::string>(
      list == List::groups ? report->groups_answer() : report->cleanup_candidates_answer());
  std::lock_guard lock(read_answers_mutex_);
  if (read_answers_.size() >= READ_ANSWERS_KEPT) read_answers_.erase(read_answers_.begin());
  read_answers_.push_back({report, list, text});
  return text;
}

std::optional<std::string> ScanStore::get_review_folder(const std::string& scan_id) const {
  const std::optional<StoredScan> scan = find(scan_id);
  if (!scan) return std::nullopt;
  return stored_text(*scan->summary, "review_folder");
}

SharedSummary ScanStore::latest() const {
  std::lock_guard lock(mutex_);
  if (!latest_id_) return nullptr;
  const StoredScan* scan = find_locked(*latest_id_);
  return scan ? scan->summary : nullptr;
}

std::vector<std::string> ScanStore::review_folders() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> folders;
  folders.reserve(scans_.size());
  for (const StoredScan& scan : scans_) {
    folders.push_back(stored_text(*scan.summary, "review_folder"));
  }
  return folders;
}

std::optional<ScanStore::StoredScan> ScanStore::find(const std::string& scan_id) const {
  {
    std::lock_guard lock(mutex_);
    if (const StoredScan* scan = find_locked(scan_id)) return *scan;
  }
  std::optional<StoredScan> loaded = load_registered(scan_id);  // file I/O: off the lock
  if (!loaded) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (const StoredScan* scan = find_locked(scan_id)) return *scan;  // stored meanwhile
  registered_.emplace(scan_id, *loaded);
  return loaded;
}

// The newest registration of `scan_id` whose report loads and names that scan. Folders that
// are gone, or hold another scan's report, are passed over quietly.
std::optional<ScanStore::StoredScan> ScanStore::load_registered(const std::string& scan_id) const {
  if (!registry_file_ || scan_id.empty()) return std::nullopt;
  const std::vector<RegisteredReviewFolder> folders = registered_review_folders(*registry_file_);
  ReportBuffer buffer;
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    if (folder->scan_id != scan_id) continue;
    std::optional<LoadedReport> report =
        load_held_report(report_file_path(folder->review_folder), buffer);
    if (!report || stored_text(report->summary, "scan_id") != scan_id) continue;
    return StoredScan{std::make_shared<const Json>(std::move(report->summary)), nullptr, nullptr,
                      std::move(report->file)};
  }
  return std::nullopt;
}

const ScanStore::StoredScan* ScanStore::find_locked(const std::string& scan_id) const {
  if (const auto it = index_by_id_.find(scan_id); it != index_by_id_.end()) {
    return &scans_[it->second];
  }
  const auto registered = registered_.find(scan_id);
  return registered == registered_.end() ? nullptr : &registered->second;
}

void ScanStore::store_locked(StoredScan scan) {
  registered_.erase(stored_text(*scan.summary, "scan_id"));  // listed from now on
  const auto [it, inserted] =
      index_by_id_.emplace(stored_text(*scan.summary, "scan_id"), scans_.size());
  if (inserted) {
    scans_.push_back(std::move(scan));
  } else {
    scans_[it->second] = std::move(scan);
  }
}
}  // namespace quillmere
