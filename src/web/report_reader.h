// Reading a scan's report file ("01_Reports/quillmere_report.json") back for the scan store:
// its summary object exactly as stored, and its groups and cleanup candidates as the JSON text
// they are served in. Start-up reads up to 25 reports that can hold hundreds of thousands of
// groups, so the text is read in one pass that builds only the summary and notes where the two
// lists lie; their text is served from the file as found, whatever it holds.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/records.h"
#include "foundation/writer_layout.h"

namespace quillmere {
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
// What the writer's layout tells of a text read through a window (see writer_layout.h).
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
