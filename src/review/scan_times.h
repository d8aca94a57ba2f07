// The modification times a scan records, read back: the text the report holds, and the rule that
// tells a file untouched since the scan from one touched after it. The move, the space account
// and the recovery judge files by this one rule.
#pragma once
#include <optional>
#include <string_view>

namespace quillmere {
// Seconds since the epoch of a recorded `modified_at`: ISO 8601 as the scan writes it; a
// fraction of a second is accepted, and a text without offset is local time. nullopt when the
// text cannot be read.
std::optional<double> parse_scan_timestamp(std::string_view text);

// Whether a file modified at `now_seconds` still has the time the scan recorded: the scan keeps
// whole seconds, so an untouched file differs by less than one second.
bool modified_as_scanned(double now_seconds, double scanned_seconds);
}  // namespace quillmere
