// Reading a scan's report file ("01_Reports/quillmere_report.json") back for the scan store:
// its summary as a record, and its groups and cleanup candidates as the JSON text they are
// served in. Start-up reads up to 25 reports that can hold hundreds of thousands of groups, so
// the file is read in one streaming pass: every group and candidate is built and checked by
// its record reader one at a time, and the text of both lists is taken from the file as found.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "foundation/records.h"

namespace quillmere {
struct ServedReport {
  ScanSummary summary;
  std::string groups_answer;              // {"groups": [...]}
  std::string cleanup_candidates_answer;  // {"cleanup_candidates": [...]}
};

// The report of `path`, or nullopt when it is unusable: the file cannot be read, is not valid
// UTF-8 or JSON, is not an object, has no summary object with a non-empty scan_id and
// review_folder, or a summary, group or cleanup candidate that its record reader refuses.
// Absent groups or cleanup candidates are empty lists. Never throws for a bad file.
std::optional<ServedReport> read_served_report(const std::string& path);

// The same for report text already in memory (consumed). Text laid out exactly as the report
// writer writes it is checked against that layout; any other text is read by the general
// reader, and both readings give the same result.
std::optional<ServedReport> parse_served_report(std::string text);
// The same by the general reader alone: the reference that the reading above must equal.
std::optional<ServedReport> parse_served_report_generally(std::string text);
// Whether the text is in the writer's exact layout, so that parse_served_report reads it
// without the general reader.
bool is_in_writer_layout(std::string_view text);
}  // namespace quillmere
