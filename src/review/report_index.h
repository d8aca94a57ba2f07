// What approving and ignoring need of a scan's report: its scan id and, per group, the id, the
// classification, the confidence and the duplicates' paths. A report of 100,000 groups is a few
// hundred megabytes of JSON, so reading it again for every click would make each decision take
// seconds; the index keeps only these members and is cached per report file, keyed on the file's
// identity, size and modification and change times at full precision. An action therefore
// always works on exactly what is on disk: any rewrite, replacement or touch of the report is a
// miss and the file is read again.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include "foundation/json_writer.h"

namespace quillmere {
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
// same file content. Errors are those of load_report (approvals.h) in the same order; in
// addition a `groups` that is not an array of objects, a `group_id` that is not a text, or a
// duplicate without a text `path` is ValidationError "Invalid Quillmere report format.".
std::shared_ptr<const ReportIndex> load_report_index(const std::string& review_folder);

// The index of report text, read from the writer's exact layout when the text is in it and by the
// general reader otherwise, or with `general_reader_only` by the general reader alone (tests:
// both readings must be equal). Throws as load_report_index after the file is read.
std::shared_ptr<const ReportIndex> index_report_text(const std::string& text,
                                                     bool general_reader_only = false);

// Forgets every cached index (tests and benchmarks measure the cold read with it).
void clear_report_index_cache();
}  // namespace quillmere
