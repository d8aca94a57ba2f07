/*
 * Runs scans one after another on a single worker thread and keeps each job's state for polling.
 * start_scan puts a job in jobs_ and queue_, run_worker takes it out, and run_job drives it to
 * "completed" or "failed" while apply_progress updates it from the scan's events. One mutex covers
 * the queue and all job fields, and it is never held while the scan or the completion callback
 * runs, so both may take their time and the callback may ask for a status.
 */
#include "web/scan_jobs.h"

#include <utility>

#include "foundation/clock.h"
#include "foundation/errors.h"
#include "platform/crypto.h"
#include "platform/thread_names.h"

namespace quillmere {
namespace {
constexpr std::size_t CURRENT_PATH_LIMIT = 180;  // code points

// UTF-8 continuation bytes have the form 10xxxxxx. Of the two bytes of "é", 0xC3 and 0xA9, only
// the second passes, so the character counts once.
bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xc0) == 0x80; }

std::string job_time_now() { return isoformat(now_local()); }
}  // namespace

std::string shorten_current_path(std::string_view path) {
  // Walk back from the end, counting the lead bytes of code points.
  std::size_t count = 0;
  std::size_t start = path.size();
  // Leaves room for the three dots. With 181 letters the count reaches 177 at index 4, which
  // becomes cut, and 181 at index 0, which returns the dots and the text from index 4: 180 code
  // points again.
  const std::size_t keep = CURRENT_PATH_LIMIT - 3;
  std::size_t cut = path.size();  // where the last `keep` code points begin
  while (start > 0) {
    --start;
    if (is_continuation_byte(path[start])) continue;
    ++count;
    if (count == keep) cut = start;
    // Stops at the 181st code point from the end, so the walk does not grow with a very long path.
    if (count > CURRENT_PATH_LIMIT) return "..." + std::string(path.substr(cut));
  }
  return std::string(path);
}

std::string new_job_id() {
  unsigned char bytes[16];
  if (!fill_random(bytes, sizeof bytes)) throw Error("Could not create a random job id.");
  // Replaces the high half of byte 6, which is digit 12 of the id: 0xab becomes 0x4b.
  bytes[6] = (bytes[6] & 0x0f) | 0x40;  // version 4
  // Sets the top two bits of byte 8, so digit 16 is 8, 9, a or b: 0xff becomes 0xbf.
  bytes[8] = (bytes[8] & 0x3f) | 0x80;  // RFC 4122 variant
  static constexpr char HEX_DIGITS[] = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (unsigned char byte : bytes) {
    id += HEX_DIGITS[byte >> 4];
    id += HEX_DIGITS[byte & 0x0f];
  }
  return id;
}

// Takes no lock, so it must be given a copy such as status() returns, not a job the worker may be
// changing.
void write_json(JsonWriter& writer, const ScanJob& job) {
  writer.begin_object();
  writer.member("job_id", job.job_id);
  writer.member("status", job.status);
  writer.member("started_at", job.started_at);
  writer.member("completed_at", job.completed_at);
  writer.member("files_seen", job.files_seen);
  writer.member("files_scanned", job.files_scanned);
  writer.member("files_hashed", job.files_hashed);
  writer.member("groups_found", job.groups_found);
  writer.member("current_path", job.current_path);
  writer.member("error_message", job.error_message);
  writer.member("output_scan_folder", job.output_scan_folder);
  writer.member("scan_id", job.scan_id);
  writer.end_object();
}

ScanJobManager::ScanJobManager(ScanFunction scan, ScanCompletion on_completed)
    : scan_(std::move(scan)), on_completed_(std::move(on_completed)) {}

ScanJobManager::~ScanJobManager() { stop(); }

ScanJob ScanJobManager::start_scan(ScanRequest request) {
  // Made before the lock is taken; if it throws, nothing has been queued.
  std::string job_id = new_job_id();
  ScanJob snapshot;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) throw Error("Quillmere is stopping and starts no new scans.");
    Entry& entry = jobs_[job_id];
    // The map has copied the id as its key by now, so the local string can be moved from.
    entry.job.job_id = std::move(job_id);
    // Adding entries to an unordered_map does not move the existing ones, so this pointer survives
    // later jobs.
    queue_.push_back({&entry.job, std::move(request)});
    // Decided under the lock, so two callers cannot both start a worker. The new thread waits for
    // mutex_ until this block ends.
    if (!worker_.joinable()) worker_ = std::thread([this] { run_worker(); });
    snapshot = entry.job;
  }
  queue_changed_.notify_one();
  return snapshot;
}

std::optional<ScanJob> ScanJobManager::status(const std::string& job_id) const {
  std::lock_guard lock(mutex_);
  const auto it = jobs_.find(job_id);
  if (it == jobs_.end()) return std::nullopt;
  return it->second.job;
}

std::optional<ScanJobResult> ScanJobManager::result(const std::string& job_id) const {
  std::lock_guard lock(mutex_);
  const auto it = jobs_.find(job_id);
  if (it == jobs_.end()) return std::nullopt;
  // Job and summary are read under one lock, so a "completed" job comes with its summary. The
  // summary is shared, not copied.
  return ScanJobResult{it->second.job, it->second.summary};
}

void ScanJobManager::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that the worker cannot miss it between testing its condition and
    // going to sleep.
    stopping_ = true;
  }
  queue_changed_.notify_all();
  // Only the first caller joins; the worker itself never calls stop().
  std::thread worker;
  {
    std::lock_guard lock(mutex_);
    worker = std::move(worker_);
  }
  // Joined without the lock, which the worker needs to finish the remaining jobs.
  if (worker.joinable()) worker.join();
}

void ScanJobManager::run_worker() {
  name_this_thread("quillmere-scan");
  for (;;) {
    std::optional<QueuedJob> queued;
    {
      std::unique_lock lock(mutex_);
      queue_changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
      if (queue_.empty()) return;  // stopping, and every queued job has run
      queued.emplace(std::move(queue_.front()));
      queue_.pop_front();
    }
    run_job(*queued);
  }
}

void ScanJobManager::run_job(QueuedJob& queued) {
  ScanJob& job = *queued.job;
  {
    std::lock_guard lock(mutex_);
    job.status = "running";
    job.started_at = job_time_now();
  }
  queued.request.progress = [this, &job](std::string_view event, const ProgressValues& values) {
    apply_progress(job, event, values);
  };
  std::optional<ScanResult> result;
  try {
    result.emplace(scan_(queued.request));
  } catch (const std::exception& e) {
    // An exception leaving the worker's thread function would end the program, so each failure is
    // turned into a job state here.
    return fail_job(job, e.what());
  } catch (...) {
    return fail_job(job, "The scan failed with an unknown error.");
  }
  // The store first: a client that sees "completed" may use the scan id at once.
  try {
    on_completed_(*result);
  } catch (const std::exception& e) {
    return fail_job(job, e.what());
  } catch (...) {
    return fail_job(job, "The finished scan could not be stored.");
  }
  // The summary may be moved out only now, after the callback has read the whole result.
  auto summary = std::make_shared<const ScanSummary>(std::move(result->summary));
  {
    // One lock for all final fields: a poll that sees "completed" also sees the scan id and the
    // totals, which replace the last progress counts.
    std::lock_guard lock(mutex_);
    job.status = "completed";
    job.completed_at = job_time_now();
    job.files_scanned = summary->total_files;
    job.files_hashed = summary->hashed_file_count;
    job.groups_found = summary->duplicate_group_count;
    job.output_scan_folder = summary->review_folder;
    job.scan_id = summary->scan_id;
    // Comes last because the assignments above still read the summary.
    jobs_.at(job.job_id).summary = std::move(summary);
  }
  // The store has what is served. Giving the records' memory back takes a good part of a
  // second for a large scan, which the client waiting for "completed" need not wait for; the
  // next queued scan starts after it.
  result.reset();
}

void ScanJobManager::fail_job(ScanJob& job, const std::string& message) {
  std::lock_guard lock(mutex_);
  job.status = "failed";
  job.completed_at = job_time_now();
  job.error_message = message;
}

void ScanJobManager::apply_progress(ScanJob& job, std::string_view event,
                                    const ProgressValues& values) {
  // Collected off the lock, so that the worker holds it only for the assignments.
  std::optional<std::string> current_path;
  // Optionals tell a reported 0 from a value the event did not carry.
  std::optional<std::int64_t> files_scanned, files_hashed, groups_found;
  std::optional<std::string> output_scan_folder;
  for (const auto& [key, value] : values) {
    const std::string* text = std::get_if<std::string>(&value);
    // get_if gives null for another type, so a known key with an unexpected type is ignored.
    const std::int64_t* number = std::get_if<std::int64_t>(&value);
    if (key == "current_path" && text) current_path = shorten_current_path(*text);
    if (key == "files_scanned" && number) files_scanned = *number;
    if (key == "files_hashed" && number) files_hashed = *number;
    if (key == "groups_found" && number) groups_found = *number;
    if (key == "output_scan_folder" && text) output_scan_folder = *text;
  }
  // files_seen counts these events themselves; no value in the event carries it.
  const bool seen = event == "path_seen";
  if (!current_path && !seen && !files_scanned && !files_hashed && !groups_found &&
      !output_scan_folder) {
    return;
  }
  std::lock_guard lock(mutex_);
  // Fields the event did not mention keep their earlier values.
  if (current_path) job.current_path = std::move(current_path);
  if (seen) ++job.files_seen;
  if (files_scanned) job.files_scanned = *files_scanned;
  if (files_hashed) job.files_hashed = *files_hashed;
  if (groups_found) job.groups_found = *groups_found;
  if (output_scan_folder) job.output_scan_folder = std::move(output_scan_folder);
}
}  // namespace quillmere
