#include "scanning/scan_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "detection/early_hashing.h"
#include "detection/grouping.h"
#include "foundation/clock.h"
#include "foundation/errors.h"
#include "foundation/folder_match.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "platform/file_status.h"
#include "reports/report_files.h"
#include "reports/review_folder.h"
#include "reports/review_registry.h"
#include "scanning/folder_walk.h"
#include "scanning/safety_rules.h"
#include "scanning/scan_logs.h"

namespace quillmere {
namespace {
constexpr std::size_t SAMPLE_LIMIT = 25;
// Room set aside for the walk's records: a million, about 300 MiB of address space.
constexpr std::size_t RECORDS_SET_ASIDE = std::size_t{1} << 20;
constexpr const char* KIND_MISSING_FOLDER = "missing_folder";
constexpr const char* KIND_NOT_DIRECTORY = "not_directory";

// Closes the scan's log files however the scan ends.
struct LoggersCloser {
  ScanLoggers& loggers;
  ~LoggersCloser() { loggers.close(); }
};

// The folder that receives the review folder, as an absolute path text: the output root ("~"
// expanded, a relative one taken from the working directory) or the home folder as it is now.
std::string review_parent(const std::optional<std::string>& output_root) {
  std::string parent = expand_user(output_root ? *output_root : std::string("~"));
  if (parent.empty() || parent.front() != '/') {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr) throw_os_error(errno);
    parent = std::string(buffer) + "/" + parent;
  }
  return normalize_path_text(parent);
}

// What becomes of one requested folder; every check is made once, before the first walk, so
// that overlapping folders can be recognised.
struct RequestedFolder {
  enum class Outcome { refused, excluded, missing, not_directory, walk, covered };
  std::string resolved;
  Outcome outcome = Outcome::walk;
  std::string reason;  // of a refusal
  std::optional<PathIdentity> id;  // of a folder to walk
};

RequestedFolder examine_folder(const std::string& requested, const ScanRequest& request,
                               const std::vector<std::string>& excluded) {
  RequestedFolder folder;
  folder.resolved = resolve_scan_path(requested);
  const RootDecision decision = should_scan_root(folder.resolved, request.include_hidden);
  if (!decision.allowed) {
    folder.outcome = RequestedFolder::Outcome::refused;
    folder.reason = decision.reason;
    return folder;
  }
  if (is_user_excluded(folder.resolved, excluded)) {
    folder.outcome = RequestedFolder::Outcome::excluded;
    return folder;
  }
  // Only a folder that is not there is the user's problem; any other failure (no permission to
  // look into a parent) ends the scan.
  const std::optional<struct stat> info = status_if_present(folder.resolved);
  if (!info) {
    folder.outcome = RequestedFolder::Outcome::missing;
  } else if (!S_ISDIR(info->st_mode)) {
    folder.outcome = RequestedFolder::Outcome::not_directory;
  } else {
    folder.id = status_identity(*info);
  }
  return folder;
}

// Whether the walk of `outer` arrives at `inner`, a folder strictly inside it: every folder on
// the way (and `inner` itself) must pass the rules the walk applies to a sub-folder.
bool walk_reaches(const std::string& outer, const std::string& inner, const ScanRequest& request,
                  const std::vector<std::string>& excluded) {
  for (std::string folder = inner; folder != outer && folder.size() > outer.size();
       folder = path_parent(folder)) {
    if (should_ignore_directory(folder, request.include_hidden)) return false;
    if (is_user_excluded(folder, excluded)) return false;
  }
  return true;
}

// Marks every folder to walk that another walk already covers: the same folder requested again,
// or a folder inside another whose walk reaches it. Folders are compared by identity and by
// their names as their volumes compare them, so two spellings of one folder (a link, another
// letter case or Unicode form) count once. Each file is then recorded once per scan.
void mark_covered_folders(std::vector<RequestedFolder>& folders, const ScanRequest& request,
                          const std::vector<std::string>& excluded) {
  using Outcome = RequestedFolder::Outcome;
  const auto is_walked = [](const RequestedFolder& folder) {
    return folder.outcome == Outcome::walk || folder.outcome == Outcome::covered;
  };
  std::vector<std::optional<FolderMatch>> matches;
  for (const RequestedFolder& folder : folders) {
    matches.push_back(is_walked(folder) ? std::optional<FolderMatch>(folder.resolved)
                                        : std::nullopt);
  }
  for (std::size_t j = 0; j < folders.size(); ++j) {
    if (folders[j].outcome != Outcome::walk) continue;
    std::vector<std::pair<std::string, std::optional<PathIdentity>>> ancestors;
    for (std::string folder = folders[j].resolved; folder != "/";) {
      folder = path_parent(folder);
      ancestors.emplace_back(folder, path_identity(folder));
    }
    for (std::size_t i = 0; i < folders.size() && folders[j].outcome == Outcome::walk; ++i) {
      if (i == j || !is_walked(folders[i])) continue;
      if (folders[i].id == folders[j].id || matches[i]->is(folders[j].resolved)) {
        if (i < j) folders[j].outcome = Outcome::covered;
        continue;
      }
      for (const auto& [ancestor, id] : ancestors) {
        if (id != folders[i].id && !matches[i]->is(ancestor)) continue;
        if (walk_reaches(ancestor, folders[j].resolved, request, excluded)) {
          folders[j].outcome = Outcome::covered;
        }
        break;
      }
    }
  }
}

std::vector<std::string> excluded_folders(const ScanRequest& request) {
  std::vector<std::string> excluded;
  for (const std::string& folder : request.excludes) excluded.push_back(resolve_scan_path(folder));
  return excluded;
}

void walk_requested_folders(const std::vector<std::string>& requested, const ScanRequest& request,
                            const ScanLoggers& loggers, std::vector<std::string>& resolved,
                            WalkResults& results, EarlyHasher& early_hasher) {
  WalkOptions options;
  if (request.hash_during_walk) {
    options.record_added = [&](const std::vector<FileRecord>& records) { early_hasher.add(records); };
  }
  options.include_hidden = request.include_hidden;
  options.excluded_folders = excluded_folders(request);
  options.scan_log = loggers.scan.get();
  options.error_log = loggers.errors.get();
  options.progress = request.progress;

  std::vector<RequestedFolder> folders;
  for (const std::string& folder : requested) {
    folders.push_back(examine_folder(folder, request, options.excluded_folders));
    resolved.push_back(folders.back().resolved);
  }
  mark_covered_folders(folders, request, options.excluded_folders);

  using Outcome = RequestedFolder::Outcome;
  for (const RequestedFolder& folder : folders) {
    switch (folder.outcome) {
      case Outcome::refused:
        record_ignored(results.ignored, loggers.scan.get(), folder.resolved, folder.reason);
        break;
      case Outcome::excluded:
        record_ignored(results.ignored, loggers.scan.get(), folder.resolved, REASON_USER_EXCLUDED);
        break;
      case Outcome::missing:
        record_error(results.errors, loggers.errors.get(), folder.resolved, KIND_MISSING_FOLDER,
                     "Folder does not exist.");
        break;
      case Outcome::not_directory:
        record_error(results.errors, loggers.errors.get(), folder.resolved, KIND_NOT_DIRECTORY,
                     "Path is not a directory.");
        break;
      case Outcome::walk:
        walk_directory(folder.resolved, options, results);
        break;
      case Outcome::covered:
        break;
    }
  }
}

template <typename Item>
std::vector<Item> first_items(const std::vector<Item>& items) {
  return {items.begin(), items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), SAMPLE_LIMIT))};
}

std::int64_t count_of(const ClassificationCounts& counts, std::string_view classification) {
  for (const auto& [name, count] : counts) {
    if (name == classification) return count;
  }
  return 0;
}

// The review folder's name without its prefix: the timestamp, and the number a second scan in
// the same second got.
std::string scan_id_of(const std::string& review_folder) {
  const std::string name = path_name(review_folder);
  const std::string prefix = std::string(OUTPUT_PREFIX) + "_";
  const std::size_t at = name.find(prefix);
  return at == std::string::npos ? name : std::string(name).erase(at, prefix.size());
}

ScanSummary build_summary(const std::string& review_folder, const LocalTime& started,
                          const std::vector<std::string>& scan_folders, const ScanRequest& request,
                          const WalkResults& results, const MatchResult& match) {
  ScanSummary summary;
  summary.scan_id = scan_id_of(review_folder);
  summary.started_at = isoformat(started);
  summary.completed_at = isoformat(now_local());
  summary.scan_folders = scan_folders;
  summary.review_folder = review_folder;
  summary.include_hidden = request.include_hidden;
  summary.total_files = static_cast<std::int64_t>(match.records.size());
  for (const FileRecord& record : match.records) summary.total_bytes += record.size_bytes;
  summary.skipped_items = static_cast<std::int64_t>(results.ignored.size());
  summary.error_count = static_cast<std::int64_t>(results.errors.size());
  summary.files_by_extension = results.extension_counts.counts();
  summary.ignored_samples = first_items(results.ignored);
  summary.error_samples = first_items(results.errors);
  const ClassificationCounts counts = count_by_classification(match.groups);
  summary.confirmed_duplicate_groups = count_of(counts, CONFIRMED);
  summary.likely_duplicate_groups = count_of(counts, VERY_LIKELY);
  summary.possible_duplicate_groups = count_of(counts, POSSIBLE);
  summary.name_collision_groups = count_of(counts, NAME_COLLISION);
  summary.duplicate_group_count = static_cast<std::int64_t>(match.groups.size());
  summary.cleanup_candidate_count = static_cast<std::int64_t>(results.cleanup_candidates.size());
  for (const CleanupCandidate& candidate : results.cleanup_candidates) {
    if (candidate.classification == OFFICE_TEMP_LOCK_FILE) ++summary.office_temp_lock_count;
    summary.cleanup_candidate_bytes += candidate.record.size_bytes;
  }
  summary.hashed_file_count = match.hashed_file_count;
  summary.estimated_vault_bytes = estimated_vault_bytes(match.groups);
  for (const ScanError& error : results.errors) {
    if (error.kind == KIND_MISSING_FOLDER) summary.missing_folders.push_back(error.path);
  }
  return summary;
}

std::string scan_completed_message(const ScanSummary& summary) {
  return "scan_completed scan_id=" + summary.scan_id +
         " total_files=" + std::to_string(summary.total_files) +
         " total_bytes=" + std::to_string(summary.total_bytes) +
         " skipped=" + std::to_string(summary.skipped_items) +
         " errors=" + std::to_string(summary.error_count) +
         " groups=" + std::to_string(summary.duplicate_group_count) +
         " confirmed=" + std::to_string(summary.confirmed_duplicate_groups) +
         " likely=" + std::to_string(summary.likely_duplicate_groups) +
         " possible=" + std::to_string(summary.possible_duplicate_groups) +
         " collisions=" + std::to_string(summary.name_collision_groups) +
         " hashed_files=" + std::to_string(summary.hashed_file_count);
}
// The first line of the scan log; its scan id is the timestamp alone, even when the review
// folder's name got a number.
std::string scan_started_message(const std::string& timestamp, const std::vector<std::string>& requested,
                                 bool include_hidden, const std::string& review_folder) {
  std::vector<std::string> texts;
  for (const std::string& folder : requested) texts.push_back(normalize_path_text(folder));
  return "scan_started scan_id=" + timestamp + " folders=" + bracketed_list_text(texts) +
         " include_hidden=" + flag_text(include_hidden) + " output=" + review_folder;
}

// Writes the reports, then the closing log lines. The reports name all twelve report and log
// paths from the start: writing them first without the log paths and then again with them
// would leave the same files behind, at the cost of the largest report written twice.
std::optional<WrittenReport> write_reports(ScanSummary& summary, const MatchResult& match,
                                           const WalkResults& results, const ReviewFolders& folders,
                                           const ScanLoggers& loggers, RecordsReport& records_report) {
  ReportPaths paths = report_paths_of(folders);
  for (const auto* logger : {&loggers.scan, &loggers.errors, &loggers.actions}) {
    const std::string key = path_stem(path_name((*logger)->file_path()));  // scan_log, ...
    paths.emplace_back(key, (*logger)->file_path());
  }
  summary.report_paths = std::move(paths);
  WrittenReportFiles written = write_report_files(summary, match.records, match.groups,
                                                  results.cleanup_candidates, folders,
                                                  &records_report);
  loggers.actions->info("phase_2_no_actions no_files_moved=true no_files_deleted=true");
  loggers.scan->info(scan_completed_message(summary));
  return std::move(written.report);
}

// Stores a scan's new digests on a thread of its own while the scan groups and reports.
class CacheWriter {
 public:
  CacheWriter() = default;
  ~CacheWriter() { finish(); }
  CacheWriter(const CacheWriter&) = delete;
  CacheWriter& operator=(const CacheWriter&) = delete;
  void start(DigestCache& cache, std::vector<CacheEntry> entries) {
    if (entries.empty()) return;
    try {
      thread_ = std::thread(
          [&cache, entries = std::move(entries)]() mutable { cache.store(std::move(entries)); });
    } catch (const std::system_error&) {
      // No thread to be had: the digests go unstored, as a full cache would leave them.
    }
  }
  void finish() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// Sets room aside for the records before the walk. Room costs address space only: a page is
// touched when a record first lands on it. Grown by doubling, the records would be moved at
// each step onto pages touched anew, each a page fault: about 300 MiB more at a million files.
// A system that will not promise the room (strict overcommit) leaves them to grow by doubling.
void set_aside_room(std::vector<FileRecord>& records) {
  try {
    records.reserve(RECORDS_SET_ASIDE);
  } catch (const std::bad_alloc&) {
  }
}

// Lists the review folder in the registry, so that a later process finds its vault.
void register_scan(const std::string& registry_file, const std::string& review_folder,
                   const ScanLoggers& loggers) {
  try {
    register_review_folder(registry_file, {scan_id_of(review_folder), review_folder});
  } catch (const Error& e) {
    loggers.errors->error("review_registry_failed path=" + registry_file + " message=" + e.what());
  }
}
}  // namespace

ScanResult scan_folders(const ScanRequest& request) {
  const LocalTime started = now_local();
  const std::string timestamp = scan_timestamp(started);
  const std::string review_folder = create_unique_review_folder(
      review_parent(request.output_root), std::string(OUTPUT_PREFIX) + "_" + timestamp);
  const ReviewFolders folders = create_review_structure(review_folder);
  ScanLoggers loggers = configure_scan_loggers(path_name(review_folder), folders.logs);
  const LoggersCloser closer{loggers};
  if (request.review_registry) register_scan(*request.review_registry, review_folder, loggers);

  const std::vector<std::string>& requested =
      request.folders.empty() ? settings().default_scan_folders : request.folders;
  loggers.scan->info(
      scan_started_message(timestamp, requested, request.include_hidden, review_folder));
  report_progress(request.progress, "scan_started",
                  [&] { return ProgressValues{{"current_path", review_folder}}; });

  std::optional<DigestCache> cache;
  if (request.digest_cache) cache.emplace(*request.digest_cache);
  DigestCache* const usable_cache = cache && cache->usable() ? &*cache : nullptr;
  // Declared after the cache, so that a scan that ends early still waits for the writer.
  CacheWriter cache_writer;
  WalkResults results;
  set_aside_room(results.records);
  std::vector<std::string> scan_folders;
  EarlyHasher early_hasher;
  early_hasher.use_cache(usable_cache);
  walk_requested_folders(requested, request, loggers, scan_folders, results, early_hasher);

  CandidateHashResult hashed =
      hash_same_size_candidates(std::move(results.records), request.progress,
                                [&] { return early_hasher.finish(); }, usable_cache);
  if (cache) {
    loggers.scan->info("digest_cache reused=" + std::to_string(hashed.reused_digest_count));
    cache_writer.start(*cache, std::move(hashed.digests_to_store));
  }
  // The records report needs nothing but the hashed records, so it is written while the groups
  // are formed. Declared after `hashed`, which holds the records until grouping succeeds, and
  // `match`, which holds them after, so that leaving early waits for the writer before they go.
  MatchResult match;
  RecordsReport records_report(path_of(report_paths_of(folders), "scan_records_json"),
                               scan_id_of(review_folder), hashed.records);
  match = group_hashed_records(std::move(hashed), request.progress);
  for (const ScanError& error : match.errors) {  // hashing errors follow every walk error
    record_error(results.errors, loggers.errors.get(), error.path, error.kind, error.message);
  }
  ScanResult result;
  result.summary = build_summary(review_folder, started, scan_folders, request, results, match);
  report_progress(request.progress, "scan_completed", [&] {
    return ProgressValues{{"groups_found", static_cast<std::int64_t>(match.groups.size())},
                          {"output_scan_folder", review_folder}};
  });
  result.written_report = write_reports(result.summary, match, results, folders, loggers, records_report);
  if (cache) {
    cache_writer.finish();
    if (cache->failure()) {
      loggers.errors->error("digest_cache_set_aside path=" + cache->file_path() +
                            " message=" + *cache->failure());
    }
  }

  result.records = std::move(match.records);
  result.groups = std::move(match.groups);
  result.cleanup_candidates = std::move(results.cleanup_candidates);
  result.ignored = std::move(results.ignored);
  result.errors = std::move(results.errors);
  return result;
}
}  // namespace quillmere
