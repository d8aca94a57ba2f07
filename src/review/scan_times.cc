/*
 * Turns the time text of a scan report into epoch seconds and decides whether a file's present
 * time still matches it. The difference counts in both directions, and exactly one second still
 * passes.
 */
#include "review/scan_times.h"

#include <cerrno>
#include <cmath>
#include <ctime>

#include "foundation/iso_time.h"

namespace quillmere {
bool modified_as_scanned(double now_seconds, double scanned_seconds) {
  return std::fabs(now_seconds - scanned_seconds) <= 1.0;
}

std::optional<double> parse_scan_timestamp(std::string_view text) {
  const std::optional<double> parsed = parse_iso_timestamp(text);
  if (!parsed) return std::nullopt;
  const bool has_offset =
      text.size() > 10 && text.substr(10).find_first_of("+-Zz") != std::string_view::npos;
  // The search starts after the ten characters of the date, so the hyphens in "2024-05-01" are not
  // taken for an offset.
  if (has_offset) return parsed;
  // Read as UTC above: the same wall-clock fields, taken as local time.
  const double whole = std::floor(*parsed);
  const std::time_t wall = static_cast<std::time_t>(whole);
  std::tm fields{};
  if (gmtime_r(&wall, &fields) == nullptr) return std::nullopt;
  fields.tm_isdst = -1;
  errno = 0;
  const std::time_t local = std::mktime(&fields);
  // -1 is also the valid second before the epoch, so only errno, cleared beforehand, marks a
  // failure.
  if (local == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
  return static_cast<double>(local) + (*parsed - whole);
}
}  // namespace quillmere
