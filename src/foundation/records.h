// The plain records a scan produces, and their JSON forms. The JSON forms are a stored file
// format: keys and their order must not change.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>
#include "foundation/json_writer.h"
#include "foundation/short_text.h"
#include "foundation/sizes.h"

namespace quillmere {
inline constexpr const char* CONFIRMED = "confirmed_duplicate";
inline constexpr const char* VERY_LIKELY = "very_likely_duplicate";
inline constexpr const char* POSSIBLE = "possible_duplicate";
inline constexpr const char* NAME_COLLISION = "name_collision";
inline constexpr const char* OFFICE_TEMP_LOCK_FILE = "office_temp_lock_file";

struct FileRecord {
  std::string path;
  ShortText name;
  ShortText normalized_name;
  std::string extension;  // lower case, no dot; "[no extension]"
  std::int64_t size_bytes = 0;
  ShortText created_at;  // status-change time, isoformat
  ShortText modified_at;
  ShortText accessed_at;
  std::optional<std::uint64_t> inode;
  bool is_symlink = false;
  std::optional<std::string> sha256;  // 64 lower-case hex digits when hashed
  // Not part of the JSON form: the modification time with full precision, for the hashing
  // change check. Zero when the record was read back from JSON.
  std::int64_t modified_ns = 0;
  // Not part of the JSON form either: the rest of what tells the file's content without reading
  // it (with inode, size and modified_ns), for the digest cache. Zero when read back from JSON.
  std::uint64_t device = 0;
  std::int64_t changed_ns = 0;
};
// A scan's records grow in a vector one by one: a move that could throw would make every
// reallocation copy them instead.
static_assert(std::is_nothrow_move_constructible_v<FileRecord>);

// One member of a duplicate group. A scan's groups borrow their members from the scan's records,
// which must outlive them (MatchResult and ScanResult hold both): a member of a large scan lies
// in three places of its group, and copies of its texts would be the scan's peak. A record given
// by value (read back from a report, or put together by hand) is held by its members together.
class GroupMember {
 public:
  GroupMember();  // an empty record
  GroupMember(FileRecord record);  // NOLINT: a record stands for its member
  static GroupMember borrowed(const FileRecord& record);

  const FileRecord& operator*() const { return *record_; }
  const FileRecord* operator->() const { return record_.get(); }
  operator const FileRecord&() const { return *record_; }  // NOLINT: reads as the record

 private:
  explicit GroupMember(std::shared_ptr<const FileRecord> record) : record_(std::move(record)) {}
  std::shared_ptr<const FileRecord> record_;  // borrowed: no owner, so copies count nothing
};

struct DuplicateGroup {
  std::string group_id;
  std::string classification;
  int confidence = 0;
  std::string reason;
  std::string recommended_action;
  GroupMember actual;
  std::vector<GroupMember> duplicates;
  std::vector<GroupMember> candidates;  // all members, by path ascending
};

struct CleanupCandidate {
  std::string candidate_id;
  std::string classification;
  int confidence = 0;
  std::string reason;
  std::string recommended_action;
  FileRecord record;
};

struct ScanError {
  std::string path;
  std::string kind;
  std::string message;
};

struct IgnoredPath {
  std::string path;
  std::string reason;
};

struct ScanSummary {
  std::string scan_id;
  std::string started_at;
  std::string completed_at;
  std::vector<std::string> scan_folders;
  std::string review_folder;
  bool include_hidden = false;
  std::int64_t total_files = 0;
  std::int64_t total_bytes = 0;
  std::int64_t skipped_items = 0;
  std::int64_t error_count = 0;
  ExtensionCounts files_by_extension;  // keys in the order first met
  std::vector<IgnoredPath> ignored_samples;
  std::vector<ScanError> error_samples;
  std::vector<std::pair<std::string, std::string>> report_paths;
  std::int64_t confirmed_duplicate_groups = 0;
  std::int64_t likely_duplicate_groups = 0;
  std::int64_t possible_duplicate_groups = 0;
  std::int64_t name_collision_groups = 0;
  std::int64_t duplicate_group_count = 0;
  std::int64_t cleanup_candidate_count = 0;
  std::int64_t office_temp_lock_count = 0;
  std::int64_t cleanup_candidate_bytes = 0;
  std::int64_t hashed_file_count = 0;
  std::int64_t estimated_vault_bytes = 0;
  std::string phase = "full_local_review_flow";
  // The requested folders that did not exist, in request order; written after `phase`, and only
  // when there is one, so that summaries without any keep their form.
  std::vector<std::string> missing_folders;
};

// The report JSON file as its writer left it: the file's status right after its last byte, and
// where the "groups" and "cleanup_candidates" lists lie in it (from just past their keys to just
// past their closing brackets). Enough to serve the lists from the file without reading it back.
struct WrittenReport {
  std::string path;
  struct stat status {};
  std::size_t groups_begin = 0;
  std::size_t groups_end = 0;
  std::size_t cleanup_candidates_begin = 0;
  std::size_t cleanup_candidates_end = 0;
};

// Its groups borrow their members from its records: it moves, and is never copied.
struct ScanResult {
  ScanResult() = default;
  ScanResult(ScanResult&&) = default;
  ScanResult& operator=(ScanResult&&) = default;

  ScanSummary summary;
  std::vector<FileRecord> records;
  std::vector<DuplicateGroup> groups;
  std::vector<CleanupCandidate> cleanup_candidates;
  std::vector<IgnoredPath> ignored;
  std::vector<ScanError> errors;
  std::optional<WrittenReport> written_report;  // none when its status could not be read
};

// The members of the JSON forms of the records that fill a report, in their stored order.
inline constexpr std::string_view FILE_RECORD_KEYS[] = {
    "path",        "name",        "normalized_name", "extension",  "size_bytes", "created_at",
    "modified_at", "accessed_at", "inode",           "is_symlink", "sha256"};
inline constexpr std::string_view DUPLICATE_GROUP_KEYS[] = {
    "group_id", "classification", "confidence", "reason",         "recommended_action",
    "actual",   "duplicates",     "candidates", "duplicate_bytes"};
inline constexpr std::string_view CLEANUP_CANDIDATE_KEYS[] = {
    "candidate_id",       "classification", "confidence",     "reason",
    "recommended_action", "record",         "candidate_bytes"};

// Streaming JSON forms (keys in the stored order; duplicate_bytes and candidate_bytes computed).
void write_json(JsonWriter& writer, const FileRecord& record);
void write_json(JsonWriter& writer, const DuplicateGroup& group);
void write_json(JsonWriter& writer, const CleanupCandidate& candidate);
void write_json(JsonWriter& writer, const ScanError& error);
void write_json(JsonWriter& writer, const IgnoredPath& ignored);
void write_json(JsonWriter& writer, const ScanSummary& summary);
void write_json(JsonWriter& writer, const ScanResult& result);

// In-memory JSON forms, equal to what write_json writes.
Json to_json(const FileRecord& record);
Json to_json(const DuplicateGroup& group);
Json to_json(const CleanupCandidate& candidate);
Json to_json(const ScanError& error);
Json to_json(const IgnoredPath& ignored);
Json to_json(const ScanSummary& summary);
Json to_json(const ScanResult& result);

// Records read back from their JSON forms (report files). Throw ValidationError naming the
// member when a required member is missing or of the wrong type.
FileRecord file_record_from_json(const Json& json);
DuplicateGroup duplicate_group_from_json(const Json& json);
CleanupCandidate cleanup_candidate_from_json(const Json& json);
ScanError scan_error_from_json(const Json& json);
IgnoredPath ignored_path_from_json(const Json& json);
// The ten leading members are required; the counts, samples and maps default when absent.
ScanSummary scan_summary_from_json(const Json& json);

std::int64_t duplicate_bytes(const DuplicateGroup& group);  // sum over duplicates
}  // namespace quillmere
