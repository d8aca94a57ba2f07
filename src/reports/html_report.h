// The standalone HTML report of a scan: one self-contained page (embedded style sheet, no
// scripts, no links) that the user can open straight from disk.
#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "foundation/json_writer.h"
#include "foundation/records.h"

namespace quillmere {
// Streams the page to `sink` as UTF-8: the key numbers, every group with its Actual and its
// duplicates, every cleanup candidate, and an empty state for each list that has none. Every
// text taken from a record is escaped; non-ASCII characters stay as UTF-8.
void write_html_report(JsonSink& sink, const ScanSummary& summary,
                       const std::vector<DuplicateGroup>& groups,
                       const std::vector<CleanupCandidate>& cleanup_candidates);

}  // namespace quillmere
