#include "foundation/clock.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace quillmere {
namespace {
// The texts are written digit by digit: a scan writes three of them per file, and printf's
// format parsing cost more than the walk's own work on each file.

// Wall-clock seconds of 0000-01-01T00:00:00 and of 10000-01-01T00:00:00: between them a year
// has exactly four digits.
constexpr std::int64_t FIRST_FOUR_DIGIT_YEAR = -62167219200;
constexpr std::int64_t FIRST_FIVE_DIGIT_YEAR = 253402300800;
constexpr std::int64_t SECONDS_PER_DAY = 86400;

// A date-time text being written; long enough for every form below.
class Text {
 public:
  void put(char c) { chars_[size_++] = c; }
  // `value` as `width` decimal digits, zero-padded; `value` must have at most `width` digits.
  void put_digits(unsigned value, int width) {
    for (int k = width - 1; k >= 0; --k) {
      chars_[size_ + k] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    size_ += width;
  }
  std::string str() const { return std::string(chars_, size_); }

 private:
  char chars_[40];
  int size_ = 0;
};

struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};

// The proleptic Gregorian date `days` after 1970-01-01, as gmtime gives it (the days-to-civil
// conversion published by Howard Hinnant: years counted from March in 400-year eras).
CivilDate civil_date(std::int64_t days) {
  days += 719468;  // days from 0000-03-01 to 1970-01-01
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned march_month = (5 * day_of_year + 2) / 153;  // 0 = March
  const unsigned day = day_of_year - (153 * march_month + 2) / 5 + 1;
  const unsigned month = march_month < 10 ? march_month + 3 : march_month - 9;
  return {static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Writes the local date and time; false when its year does not have four digits.
bool put_date_and_time(Text& text, const LocalTime& time, char date_time_separator,
                       char time_separator) {
  const std::int64_t wall = time.seconds + time.utc_offset_seconds;
  if (wall < FIRST_FOUR_DIGIT_YEAR || wall >= FIRST_FIVE_DIGIT_YEAR) return false;
  // Floor division: the wall clock of an instant before 1970 still has its day start before it.
  std::int64_t days = wall / SECONDS_PER_DAY;
  std::int64_t second_of_day = wall % SECONDS_PER_DAY;
  if (second_of_day < 0) {
    second_of_day += SECONDS_PER_DAY;
    --days;
  }
  const CivilDate date = civil_date(days);
  const auto seconds = static_cast<unsigned>(second_of_day);
  text.put_digits(static_cast<unsigned>(date.year), 4);
  text.put('-');
  text.put_digits(date.month, 2);
  text.put('-');
  text.put_digits(date.day, 2);
  text.put(date_time_separator);
  text.put_digits(seconds / 3600, 2);
  text.put(time_separator);
  text.put_digits(seconds / 60 % 60, 2);
  text.put(time_separator);
  text.put_digits(seconds % 60, 2);
  return true;
}

// "+02:00" (with_colon) or "+0200"; seconds of a historical offset only in the colon form.
// False for an offset of 100 hours or more.
bool put_offset(Text& text, std::int32_t offset_seconds, bool with_colon) {
  const auto magnitude = static_cast<unsigned>(std::abs(offset_seconds));
  const unsigned hours = magnitude / 3600, minutes = magnitude / 60 % 60, seconds = magnitude % 60;
  if (hours > 99) return false;
  text.put(offset_seconds < 0 ? '-' : '+');
  text.put_digits(hours, 2);
  if (with_colon) text.put(':');
  text.put_digits(minutes, 2);
  if (with_colon && seconds != 0) {
    text.put(':');
    text.put_digits(seconds, 2);
  }
  return true;
}

// The printf forms of the same texts, for what the digit writer leaves out: years outside
// 0000..9999 get a sign or more digits, and so would an offset of 100 hours or more.
std::string printed_date_and_time(const LocalTime& time, char date_time_separator,
                                  char time_separator) {
  const time_t wall = static_cast<time_t>(time.seconds + time.utc_offset_seconds);
  std::tm t{};
  gmtime_r(&wall, &t);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d%c%02d%c%02d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, date_time_separator, t.tm_hour, time_separator, t.tm_min,
                time_separator, t.tm_sec);
  return text;
}

std::string printed_offset(std::int32_t offset_seconds, bool with_colon) {
  const char sign = offset_seconds < 0 ? '-' : '+';
  const std::int32_t magnitude = std::abs(offset_seconds);
  const int hours = magnitude / 3600, minutes = magnitude / 60 % 60, seconds = magnitude % 60;
  char text[32];
  if (!with_colon) {
    std::snprintf(text, sizeof text, "%c%02d%02d", sign, hours, minutes);
  } else if (seconds != 0) {
    std::snprintf(text, sizeof text, "%c%02d:%02d:%02d", sign, hours, minutes, seconds);
  } else {
    std::snprintf(text, sizeof text, "%c%02d:%02d", sign, hours, minutes);
  }
  return text;
}

std::string date_time_with_offset(const LocalTime& time, bool offset_with_colon) {
  Text text;
  if (put_date_and_time(text, time, 'T', ':') &&
      put_offset(text, time.utc_offset_seconds, offset_with_colon)) {
    return text.str();
  }
  return printed_date_and_time(time, 'T', ':') +
         printed_offset(time.utc_offset_seconds, offset_with_colon);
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

std::string isoformat(const LocalTime& time) { return date_time_with_offset(time, true); }

std::string scan_timestamp(const LocalTime& time) {
  Text text;
  if (put_date_and_time(text, time, '_', '-')) return text.str();
  return printed_date_and_time(time, '_', '-');
}

std::string log_timestamp(const LocalTime& time) { return date_time_with_offset(time, false); }
}  // namespace quillmere
