#include "foundation/clock.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace quillmere {
namespace {
// The broken-down wall-clock time of `time` (its UTC instant moved by its offset).
std::tm wall_clock(const LocalTime& time) {
  const time_t wall = static_cast<time_t>(time.seconds + time.utc_offset_seconds);
  std::tm fields{};
  gmtime_r(&wall, &fields);
  return fields;
}

std::string date_and_time(const LocalTime& time, char date_time_separator, char time_separator) {
  const std::tm t = wall_clock(time);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d%c%02d%c%02d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, date_time_separator, t.tm_hour, time_separator, t.tm_min,
                time_separator, t.tm_sec);
  return text;
}

// "+02:00" (with_colon) or "+0200"; seconds of a historical offset only in the colon form.
std::string offset_text(std::int32_t offset_seconds, bool with_colon) {
  const char sign = offset_seconds < 0 ? '-' : '+';
  const std::int32_t magnitude = std::abs(offset_seconds);
  const int hours = magnitude / 3600, minutes = magnitude / 60 % 60, seconds = magnitude % 60;
  char text[16];
  if (!with_colon) {
    std::snprintf(text, sizeof text, "%c%02d%02d", sign, hours, minutes);
  } else if (seconds != 0) {
    std::snprintf(text, sizeof text, "%c%02d:%02d:%02d", sign, hours, minutes, seconds);
  } else {
    std::snprintf(text, sizeof text, "%c%02d:%02d", sign, hours, minutes);
  }
  return text;
}
}  // namespace

LocalTime now_local() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return local_time_at(now.tv_sec, static_cast<std::int32_t>(now.tv_nsec));
}

LocalTime local_time_at(std::int64_t seconds, std::int32_t nanoseconds) {
  const time_t instant = static_cast<time_t>(seconds);
  std::tm fields{};
  localtime_r(&instant, &fields);
  return LocalTime{seconds, nanoseconds, static_cast<std::int32_t>(fields.tm_gmtoff)};
}

std::string isoformat(const LocalTime& time) {
  return date_and_time(time, 'T', ':') + offset_text(time.utc_offset_seconds, true);
}

std::string scan_timestamp(const LocalTime& time) { return date_and_time(time, '_', '-'); }

std::string log_timestamp(const LocalTime& time) {
  return date_and_time(time, 'T', ':') + offset_text(time.utc_offset_seconds, false);
}
}  // namespace quillmere
