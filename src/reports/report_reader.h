// The one reader of a scan's report JSON file (REPORT_JSON_FILE, written by report_files.h): every
// subsystem that needs what a report holds asks here. Each reading builds only what its callers
// need, since a report of 100,000 groups is hundreds of MB of JSON, and reads text in the writer's
// exact layout (report_layout.h) without the general JSON reader.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/json_writer.h"
#include "foundation/large_json.h"
#include "foundation/records.h"
#include "reports/report_layout.h"

namespace quillmere {
inline constexpr const char* INVALID_REPORT_MESSAGE = "Invalid Quillmere report format.";

// The path of the review folder's report file. Throws NotFoundError "Quillmere report not found:
// <path>" when nothing is there.
std::string existing_report_path(const std::string& review_folder);

// The report object of `text`, with only the members that `keep` accepts built (all without it).
// Throws ValidationError when the text is not valid UTF-8 JSON, or is not an object with a
// `groups` member (INVALID_REPORT_MESSAGE).
Json parse_report(std::string_view text, const KeepMember& keep = nullptr);

// ---- The whole report, for the vault's actions.

// The report object, read whole. Throws NotFoundError as existing_report_path; ValidationError
// when it is not valid UTF-8 JSON, or is not an object with a `groups` member
// (INVALID_REPORT_MESSAGE); FileSystemError when it cannot be read.
Json load_report(const std::string& review_folder);

// ---- What approving and ignoring need: the scan id and, per group, the id, the classification,
// the confidence and the duplicates' paths. A report of 100,000 groups is a few hundred megabytes
// of JSON, so reading it again for every click would make each decision take seconds; the index
// keeps only these members and is cached per report file, keyed on the file's identity, size and
// modification and change times at full precision. An action therefore always works on exactly
// what is on disk: any rewrite, replacement or touch of the report is a miss and the file is read
// again.

struct ReportGroupFacts {
  std::string group_id;
  Json classification;   // as in the report (null when missing)
  Json confidence;       // as in the report (null when missing)
  Json duplicate_paths;  // array of texts: each duplicate's `path`, in report order
};

struct ReportIndex {
  Json scan_id;  // null when the report has none
  std::vector<ReportGroupFacts> groups;  // report order
  std::unordered_map<std::string, std::size_t> first_by_id;  // first group of each id

  const ReportGroupFacts* find(const std::string& group_id) const;
};

// The index of the review folder's report, read from disk unless the cached copy is of the very
// same file content. Errors are those of load_report in the same order; in addition a `groups`
// that is not an array of objects, a `group_id` that is not a text, or a duplicate without a
// text `path` is ValidationError INVALID_REPORT_MESSAGE.
std::shared_ptr<const ReportIndex> load_report_index(const std::string& review_folder);

// The index of report text, read from the writer's exact layout when the text is in it and by the
// general reader otherwise, or with `general_reader_only` by the general reader alone (tests:
// both readings must be equal). Throws as load_report_index after the file is read.
std::shared_ptr<const ReportIndex> index_report_text(const std::string& text,
                                                     bool general_reader_only = false);

// Forgets every cached index (tests and benchmarks measure the cold read with it).
void clear_report_index_cache();

// ---- The files a report names, for the file preview and the Finder reveal. Only the path
// members are built while the report is read, and what was read is kept for the very same file
// content: any rewrite of the report is read again.

struct ListedPaths {
  std::shared_ptr<const std::vector<std::string>> group_paths;    // each group's Actual, then
                                                                  // its duplicates, as written
  std::shared_ptr<const std::vector<std::string>> cleanup_paths;  // the cleanup candidates' files
};

// The paths of the review folder's report, with load_report's errors in the same order. A report
// whose members are not of the expected kinds (a group without an actual file, ...) is an Error
// "Unexpected content in the Quillmere report (...)."
ListedPaths load_listed_paths(const std::string& review_folder);
// The same of a report already read.
ListedPaths listed_paths_of(const Json& report);
// Forgets every report read before (benchmarks measure the cold read with it).
void clear_listed_paths_cache();

// ---- The scan store's reading: the summary object exactly as stored, and the groups and
// cleanup candidates as the JSON text they are served in. Start-up reads up to 25 reports that
// can hold hundreds of thousands of groups, so the text is read in one pass that builds only the
// summary and notes where the two lists lie; their text is served from the file as found,
// whatever it holds.

// Where a list lies in a report's text: from its opening bracket to just past its closing one.
// The value is taken as it stands, whatever its kind.
struct ListRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool present = false;  // false: the report has no such member, and the list is served empty
};

// What serving a usable report needs: its summary, and where its two lists lie in its text.
struct ReportOutline {
  Json summary;  // the report's summary object, member for member
  ListRange groups;
  ListRange cleanup_candidates;
};

// The index of a report's text, or nullopt when the text is unusable (as parse_served_report
// below tells). Text laid out exactly as the report writer writes it is checked against that
// layout; any other text is read by the general reader, and both give the same index.
std::optional<ReportOutline> index_report(std::string_view text);
// The same by the general reader alone: the reference that the reading above must equal.
std::optional<ReportOutline> index_report_generally(std::string_view text);
// What the writer's layout tells of a text read through a window (see report_layout.h).
struct WindowedIndex {
  // False: the text is not in the writer's layout, or stopped arriving; index_report of the
  // whole text decides.
  bool in_writer_layout = false;
  std::optional<ReportOutline> outline;  // as index_report gives it, when in the layout
};
WindowedIndex index_report_in_writer_layout(TextWindow& text);

// The answer {"<key>": <list>} around a list's text as it stands in the report; an absent list
// (nullopt) is served as [].
std::string list_answer(std::string_view key, std::optional<std::string_view> list);

struct ServedReport {
  Json summary;
  std::string groups_answer;              // {"groups": [...]}
  std::string cleanup_candidates_answer;  // {"cleanup_candidates": [...]}
};

// The report of a text, or nullopt when it is unusable: the text is not valid UTF-8
// or JSON, is not an object, or has no summary object with a non-empty text scan_id and
// review_folder. Groups and cleanup candidates are served as they stand, absent ones as empty
// lists. Never throws for a bad text.
std::optional<ServedReport> parse_served_report(std::string_view text);
// The same by the general reader alone: the reference that the reading above must equal.
std::optional<ServedReport> parse_served_report_generally(std::string_view text);
// Whether the text is in the writer's exact layout, so that parse_served_report reads it
// without the general reader.
bool is_in_writer_layout(std::string_view text);
}  // namespace quillmere
