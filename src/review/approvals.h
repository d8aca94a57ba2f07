// The user's decisions on the duplicate groups of one scan, kept in the review folder's approval
// state file (APPROVAL_STATE_FILE):
//   {"scan_id": ..., "updated_at": ..., "groups": {group_id: entry, ...}, "note": ...}
// The review folder on disk is the authority: every operation reads the report and the state from
// disk and writes each change back before it returns. Operations that change the state hold the
// review folder's lock (review/review_lock.h) from their first read to their save, so concurrent
// requests never lose each other's decisions; callers that run several operations as one action
// take the lock around all of them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "foundation/json_writer.h"

namespace quillmere {
// Group statuses; the same words are the statuses of restore-map entries.
inline constexpr const char* UNREVIEWED = "unreviewed";  // no entry, or no `status`; never written
inline constexpr const char* APPROVED = "approved";
inline constexpr const char* IGNORED = "ignored";
inline constexpr const char* MOVED = "moved";
inline constexpr const char* RESTORED = "restored";
inline constexpr const char* PURGED = "purged";

inline constexpr const char* APPROVAL_STATE_NOTE =
    "Approval decisions are stored here before vault movement.";

// The approval state on disk when it is an object whose `groups` is an object; otherwise (no
// file, another shape) a new empty state for the report's scan, saved before it is returned.
// Throws load_report's errors (reports/report_reader.h) first, then ValidationError for a state
// that is not valid JSON (such a file is never replaced).
Json ensure_approval_state(const std::string& review_folder);
// Sets `updated_at` of `state` to now (in its place) and replaces the file whole, atomically.
void save_approval_state(const std::string& review_folder, Json& state);

struct ApprovalCounts {
  std::int64_t approved_groups = 0;  // entries by status
  std::int64_t ignored_groups = 0;
  std::int64_t moved_groups = 0;
  std::int64_t purged_groups = 0;
  std::int64_t restored_groups = 0;
  std::int64_t approved_files = 0;   // approved_duplicate_paths of the approved entries
  std::int64_t recovered_bytes = 0;  // restore-map entries "moved": files now in the vault
  std::int64_t cleaned_bytes = 0;    // restore-map entries "purged"
  std::int64_t recovered_files = 0;
  std::int64_t cleaned_files = 0;
};

// The state exactly as the file holds it, and its counts. The state may be shared with a cache
// of the file's content and is never changed.
struct ApprovalSummary {
  std::shared_ptr<const Json> state;
  ApprovalCounts counts;
  // The state's JSON text as just saved, when this summary follows a save; null otherwise.
  std::shared_ptr<const std::string> state_text;
};
// {"state": ..., "counts": {...}}
void write_json(JsonWriter& writer, const ApprovalSummary& summary);
// The same text as write_json writes. After a save it reuses the saved text of the state, which
// for 100,000 decisions is most of the work of an answer.
std::string summary_text(const ApprovalSummary& summary);
Json to_json(const ApprovalSummary& summary);
// Only the members "state" and "counts", for answers that put an outcome before them.
void write_members(JsonWriter& writer, const ApprovalSummary& summary);

// The summary of the state on disk. May create the state file (see ensure_approval_state).
ApprovalSummary approval_summary(const std::string& review_folder);

// Approving and ignoring replace the group's whole entry, whatever its status, and return the
// approval summary after the save. Refusals (ValidationError "Unknown group_id: <id>",
// "Name-collision groups are report-only and cannot be approved.") come before any change; a
// list is decided all or nothing.
ApprovalSummary approve_group(const std::string& review_folder, const std::string& group_id);
ApprovalSummary ignore_group(const std::string& review_folder, const std::string& group_id);
ApprovalSummary approve_groups(const std::string& review_folder,
                               const std::vector<std::string>& group_ids);
ApprovalSummary ignore_groups(const std::string& review_folder,
                              const std::vector<std::string>& group_ids);
// Approves every "confirmed_duplicate" group of the report; saves even when none matched.
ApprovalSummary approve_confirmed(const std::string& review_folder);

// The marks of the vault move, restore and purge: each sets its keys on the group's entry
// (created empty at the end when missing; other keys stay) and saves.
void mark_group_moved(const std::string& review_folder, const std::string& group_id,
                      const std::vector<std::string>& moved_paths);
void mark_group_restored(const std::string& review_folder, const std::string& group_id);
void mark_group_purged(const std::string& review_folder, const std::string& group_id);

// The report groups whose entry's status is exactly "approved", in the order of the state's
// entries (the order in which the groups were first decided); ids the report lacks are left out.
std::vector<Json> approved_groups(const Json& report, const Json& state);
}  // namespace quillmere
