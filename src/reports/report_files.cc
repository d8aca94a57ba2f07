#include "reports/report_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/atomic_file.h"
#include "foundation/csv_writer.h"
#include "foundation/errors.h"
#include "foundation/json_writer.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "reports/html_report.h"

namespace quillmere {
namespace {
// One report file: opened (close-on-exec), written through a buffered sink and closed, each
// failure thrown with the file's path.
class ReportFile {
 public:
  // Truncates an existing file.
  explicit ReportFile(std::string path) : path_(std::move(path)) {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_TRUNC, 0666);
    if (fd < 0) throw_os_error(errno, path_);
    file_ = ::fdopen(fd, "w");
    if (file_ == nullptr) {
      const int error_number = errno;
      ::close(fd);
      throw_os_error(error_number, path_);
    }
    sink_.emplace(file_, path_);
  }
  ~ReportFile() {
    sink_.reset();
    if (file_ != nullptr) std::fclose(file_);  // only after a failure; close() reports
  }
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  JsonSink& sink() { return *sink_; }

  // `status`, when given, receives the file's status once every byte is in (unset when it
  // cannot be read); closing changes none of it.
  void close(std::optional<struct stat>* status = nullptr) {
    sink_->flush();
    std::FILE* file = std::exchange(file_, nullptr);
    const bool flushed = std::fflush(file) == 0;
    const int flush_error = errno;
    if (status != nullptr) {
      struct stat info {};
      if (flushed && ::fstat(::fileno(file), &info) == 0) *status = info;
      else status->reset();
    }
    const bool closed = std::fclose(file) == 0;
    if (!flushed) throw_os_error(flush_error, path_);
    if (!closed) throw_os_error(errno, path_);
  }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  std::optional<FileSink> sink_;
};

void write_file(const std::string& path, const std::function<void(JsonSink&)>& write,
                std::optional<struct stat>* status = nullptr) {
  ReportFile file(path);
  write(file.sink());
  file.close(status);
}

// Passes text on and counts it, so that a writer can tell where in the file it is.
class CountingSink : public JsonSink {
 public:
  explicit CountingSink(JsonSink& sink) : sink_(sink) {}
  void write(std::string_view text) override {
    sink_.write(text);
    count_ += text.size();
  }
  std::size_t count() const { return count_; }

 private:
  JsonSink& sink_;
  std::size_t count_ = 0;
};

template <typename Record>
void write_json_array(JsonWriter& writer, std::span<const Record> records) {
  writer.begin_array();
  for (const Record& record : records) write_json(writer, record);
  writer.end_array();
}

void write_summary_json(JsonSink& sink, const ScanSummary& summary) {
  JsonWriter writer(sink);
  write_json(writer, summary);
}

void write_records_json(JsonSink& sink, const std::string& scan_id,
                        std::span<const FileRecord> records) {
  JsonWriter writer(sink);
  writer.begin_object();
  writer.member("scan_id", scan_id);
  writer.key("records");
  write_json_array(writer, records);
  writer.end_object();
}

// `lists` receives where the two lists lie in the text.
void write_report_json(JsonSink& sink, const ScanSummary& summary,
                       const std::vector<DuplicateGroup>& groups,
                       const std::vector<CleanupCandidate>& cleanup_candidates,
                       WrittenReport& lists) {
  CountingSink counted(sink);
  JsonWriter writer(counted);
  writer.begin_object();
  writer.member("scan_id", summary.scan_id);
  writer.member("phase", summary.phase);
  writer.key("summary");
  write_json(writer, summary);
  writer.key("groups");
  lists.groups_begin = counted.count();
  write_json_array(writer, std::span<const DuplicateGroup>(groups));
  lists.groups_end = counted.count();
  writer.key("cleanup_candidates");
  lists.cleanup_candidates_begin = counted.count();
  write_json_array(writer, std::span<const CleanupCandidate>(cleanup_candidates));
  lists.cleanup_candidates_end = counted.count();
  writer.member("note", REPORT_NOTE);
  writer.end_object();
}

void write_report_row(CsvWriter& csv, const DuplicateGroup& group, const char* role,
                      const FileRecord& record) {
  csv.row({group.group_id, group.classification, std::to_string(group.confidence), role,
           record.path, record.name, record.extension, std::to_string(record.size_bytes),
           record.created_at, record.modified_at,
           record.sha256 ? std::string_view(*record.sha256) : std::string_view(),
           group.recommended_action, group.reason});
}

void write_report_csv(JsonSink& sink, const std::vector<DuplicateGroup>& groups) {
  CsvWriter csv(sink);
  csv.row({"group_id", "classification", "confidence", "role", "path", "file_name", "extension",
           "size_bytes", "created_at", "modified_at", "sha256", "recommended_action", "reason"});
  for (const DuplicateGroup& group : groups) {
    write_report_row(csv, group, "actual", *group.actual);
    for (const FileRecord& duplicate : group.duplicates) {
      write_report_row(csv, group, "duplicate", duplicate);
    }
  }
}

void write_cleanup_csv(JsonSink& sink, const std::vector<CleanupCandidate>& cleanup_candidates) {
  CsvWriter csv(sink);
  csv.row({"candidate_id", "classification", "confidence", "path", "file_name", "extension",
           "size_bytes", "created_at", "modified_at", "recommended_action", "reason"});
  for (const CleanupCandidate& candidate : cleanup_candidates) {
    const FileRecord& record = candidate.record;
    csv.row({candidate.candidate_id, candidate.classification,
             std::to_string(candidate.confidence), record.path, record.name, record.extension,
             std::to_string(record.size_bytes), record.created_at, record.modified_at,
             candidate.recommended_action, candidate.reason});
  }
}

void write_actual_index_csv(JsonSink& sink, const std::vector<DuplicateGroup>& groups) {
  CsvWriter csv(sink);
  csv.row({"group_id", "actual_file_path", "classification", "confidence", "reason"});
  for (const DuplicateGroup& group : groups) {
    csv.row({group.group_id, group.actual->path, group.classification,
             std::to_string(group.confidence), group.reason});
  }
}

void write_restore_map(JsonSink& sink, const ScanSummary& summary) {
  JsonWriter writer(sink);
  writer.begin_object();
  writer.member("scan_id", summary.scan_id);
  writer.key("entries");
  writer.begin_array();
  writer.end_array();
  writer.member("note", RESTORE_MAP_NOTE);
  writer.end_object();
}

// Never replaces a state the user's decisions may already live in, even an unreadable one; and,
// like the restore map, is written whole or not at all, since a scan whose report reads is
// listed and acted on even when the scan failed after writing it.
void write_approval_state_if_absent(const std::string& path, const ScanSummary& summary) {
  write_file_atomically_if_absent(path, [&](JsonSink& sink) {
    JsonWriter writer(sink);
    writer.begin_object();
    writer.member("scan_id", summary.scan_id);
    writer.member("updated_at", summary.completed_at);
    writer.key("groups");
    writer.begin_object();
    writer.end_object();
    writer.member("note", SCAN_APPROVAL_STATE_NOTE);
    writer.end_object();
  });
}

}  // namespace

const std::string& path_of(const ReportPaths& paths, std::string_view key) {
  for (const auto& [name, path] : paths) {
    if (name == key) return path;
  }
  throw Error("No report path named " + std::string(key) + ".");
}

ReportPaths report_paths_of(const ReviewFolders& folders) {
  return {{"scan_summary_json", join_path(folders.reports, SCAN_SUMMARY_FILE)},
          {"scan_records_json", join_path(folders.reports, SCAN_RECORDS_FILE)},
          {"report_json", join_path(folders.reports, REPORT_JSON_FILE)},
          {"report_csv", join_path(folders.reports, REPORT_CSV_FILE)},
          {"cleanup_candidates_csv", join_path(folders.reports, CLEANUP_CANDIDATES_CSV_FILE)},
          {"report_html", join_path(folders.reports, REPORT_HTML_FILE)},
          {"actual_index_csv", join_path(folders.actual, ACTUAL_INDEX_FILE)},
          {"restore_map_json", join_path(folders.restore_map, RESTORE_MAP_FILE)},
          {"approval_state_json", join_path(folders.review_root, APPROVAL_STATE_FILE)}};
}

BackgroundTask::BackgroundTask(std::function<void()> work) {
  auto run = [this, work = std::move(work)] {
    try {
      work();
    } catch (...) {
      failure_ = std::current_exception();
    }
  };
  try {
    thread_ = std::thread(run);
  } catch (const std::system_error&) {
    run();
  }
}

BackgroundTask::~BackgroundTask() {
  if (thread_.joinable()) thread_.join();
}

void BackgroundTask::finish() {
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

RecordsReport::RecordsReport(std::string path, std::string scan_id,
                             std::span<const FileRecord> records)
    : writing_([path = std::move(path), scan_id = std::move(scan_id), records] {
        write_file(path, [&](JsonSink& sink) { write_records_json(sink, scan_id, records); });
      }) {}

WrittenReportFiles write_report_files(const ScanSummary& summary,
                                      const std::vector<FileRecord>& records,
                                      const std::vector<DuplicateGroup>& groups,
                                      const std::vector<CleanupCandidate>& cleanup_candidates,
                                      const ReviewFolders& folders, RecordsReport* records_report) {
  WrittenReportFiles written{report_paths_of(folders), std::nullopt};
  const ReportPaths& paths = written.paths;
  write_file(path_of(paths, "scan_summary_json"),
             [&](JsonSink& sink) { write_summary_json(sink, summary); });
  // The records report is the largest file and depends on nothing else written here, so it is
  // written on a second core while this thread writes the ones after it (or was started
  // earlier by the caller). A failure is reported as if the files had been written one after
  // another: the first failing file in that order.
  std::optional<RecordsReport> own_records_report;
  if (records_report == nullptr) {
    records_report =
        &own_records_report.emplace(path_of(paths, "scan_records_json"), summary.scan_id, records);
  }
  // The HTML report is last in order and the one the others do not need, so it is written on
  // a core of its own while this thread writes the ones before it.
  std::optional<DeferredFile> html_file;
  BackgroundTask html_report([&] {
    html_file.emplace(path_of(paths, "report_html"));
    html_file->write([&](JsonSink& sink) { write_html_report(sink, summary, groups, cleanup_candidates); });
  });
  // The three tables need nothing the report JSON writes either: they are written beside their
  // places on another core meanwhile, and put in place after it, in their order, as far as
  // they were written.
  const std::pair<const char*, std::function<void(JsonSink&)>> table_writers[] = {
      {"report_csv", [&](JsonSink& sink) { write_report_csv(sink, groups); }},
      {"cleanup_candidates_csv", [&](JsonSink& sink) { write_cleanup_csv(sink, cleanup_candidates); }},
      {"actual_index_csv", [&](JsonSink& sink) { write_actual_index_csv(sink, groups); }},
  };
  std::vector<std::unique_ptr<DeferredFile>> tables;  // the ones written, in order
  BackgroundTask table_writing([&] {
    for (const auto& [key, write] : table_writers) {
      auto table = std::make_unique<DeferredFile>(path_of(paths, key));
      table->write(write);
      tables.push_back(std::move(table));
    }
  });
  std::exception_ptr later_failure;
  try {
    WrittenReport report{path_of(paths, "report_json")};
    std::optional<struct stat> status;
    write_file(
        report.path,
        [&](JsonSink& sink) { write_report_json(sink, summary, groups, cleanup_candidates, report); },
        &status);
    if (status) {
      report.status = *status;
      written.report = std::move(report);
    }
    std::exception_ptr table_failure;
    try {
      table_writing.finish();
    } catch (...) {
      table_failure = std::current_exception();
    }
    for (const std::unique_ptr<DeferredFile>& table : tables) table->put_in_place();
    if (table_failure) std::rethrow_exception(table_failure);
    write_file_atomically(path_of(paths, "restore_map_json"),
                          [&](JsonSink& sink) { write_restore_map(sink, summary); });
    write_approval_state_if_absent(path_of(paths, "approval_state_json"), summary);
  } catch (...) {
    later_failure = std::current_exception();
  }
  std::exception_ptr records_failure;
  try {
    records_report->finish();
  } catch (...) {
    records_failure = std::current_exception();
  }
  // The HTML report, written meanwhile beside its place, appears only once every file before
  // it on this thread was written, as if it had been written after them.
  std::exception_ptr html_failure;
  try {
    html_report.finish();
    if (!later_failure) html_file->put_in_place();
  } catch (...) {
    html_failure = std::current_exception();
  }
  for (const std::exception_ptr& failure : {records_failure, later_failure, html_failure}) {
    if (failure) std::rethrow_exception(failure);
  }
  return written;
}

}  // namespace quillmere
