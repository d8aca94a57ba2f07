// Local time with the UTC offset in force at each instant, and its written forms.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {
struct LocalTime {
  std::int64_t seconds = 0;      // since the epoch, UTC
  std::int32_t nanoseconds = 0;  // kept in the value, dropped when written
  std::int32_t utc_offset_seconds = 0;  // in force at this instant
};

LocalTime now_local();
// The instant in the local zone, with the offset in force at that instant (file times).
LocalTime local_time_at(std::int64_t seconds, std::int32_t nanoseconds = 0);
// "2024-05-01T10:20:30+02:00": whole seconds (cut, not rounded), "+00:00" never "Z".
std::string isoformat(const LocalTime& time);
// "2024-05-01_10-20-30": local wall-clock time, no offset. This is a scan id.
std::string scan_timestamp(const LocalTime& time);
// "2024-05-01T10:20:30+0200": the logger's form, offset without colon.
std::string log_timestamp(const LocalTime& time);
}  // namespace quillmere
