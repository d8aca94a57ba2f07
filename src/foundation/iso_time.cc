/*
 * Turns an ISO 8601 date or date-time into seconds since the epoch, or into nothing when a part is
 * malformed or out of range. A cursor moves left to right over the date, an optional time that may
 * stop after hours, minutes or seconds, and an optional offset; the text must then be used up. The
 * date becomes a day count, and the sum is kept in whole microseconds until one final division.
 */
#include "foundation/iso_time.h"

#include <cstdint>

namespace quillmere {
namespace {
// A cursor over the text; every reader consumes only on success.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool done() const { return position_ == text_.size(); }
  // The '\0' at the end matches no character the parser asks for, so take() and the digit tests
  // need no bounds check of their own.
  char peek() const { return done() ? '\0' : text_[position_]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++position_;
    return true;
  }
  // Exactly `count` ASCII digits as a number.
  bool number(int count, int& out) {
    if (text_.size() - position_ < static_cast<std::size_t>(count)) return false;
    int value = 0;
    for (int k = 0; k < count; ++k) {
      const char c = text_[position_ + k];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    position_ += count;
    out = value;
    return true;
  }
  // One or more digits after a decimal point, as microseconds (cut after six digits).
  bool fraction(std::int64_t& microseconds) {
    std::size_t digits = 0;
    microseconds = 0;
    while (!done() && peek() >= '0' && peek() <= '9') {
      // Digits past the sixth are consumed but dropped, and short fractions are padded below: "5"
      // becomes 500000, "1234567" becomes 123456.
      if (digits < 6) microseconds = microseconds * 10 + (peek() - '0');
      ++digits;
      ++position_;
    }
    for (std::size_t k = digits; k < 6; ++k) microseconds *= 10;
    return digits > 0;
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

// Days from 1970-01-01 to the given proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, which puts the leap day last. 2024-02-29 falls in year 2023: era
  // 5, year_of_era 23, day_of_year 365, day_of_era 8765, and so 730485 + 8765 - 719468 = 19782
  // days.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// "Z", or a sign and HH, HH:MM, HHMM or HH:MM:SS; seconds east of UTC.
bool read_offset(Cursor& in, std::int64_t& offset_seconds) {
  if (in.take('Z') || in.take('z')) {
    offset_seconds = 0;
    return true;
  }
  const int sign = in.take('+') ? 1 : in.take('-') ? -1 : 0;
  if (sign == 0) return false;
  int hours = 0, minutes = 0, seconds = 0;
  if (!in.number(2, hours)) return false;
  const bool colon = in.take(':');
  // Without a colon, digits directly after the hours are minutes, as in "+0200"; after a colon the
  // minutes are required. Seconds are read in the colon form only.
  if (colon || (in.peek() >= '0' && in.peek() <= '9')) {
    if (!in.number(2, minutes)) return false;
    if (colon && in.take(':') && !in.number(2, seconds)) return false;
  }
  if (hours > 23 || minutes > 59 || seconds > 59) return false;
  offset_seconds = sign * (hours * 3600 + minutes * 60 + seconds);
  return true;
}
}  // namespace

std::optional<double> parse_iso_timestamp(std::string_view text) {
  Cursor in(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int64_t microseconds = 0, offset_seconds = 0;
  if (!in.number(4, year) || !in.take('-') || !in.number(2, month) || !in.take('-') ||
      !in.number(2, day)) {
    return std::nullopt;
  }
  // The month is checked before days_in_month(), which uses it as an index into its table.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
    return std::nullopt;
  }
  if (in.take('T') || in.take(' ')) {
    if (!in.number(2, hour)) return std::nullopt;
    if (in.take(':')) {
      if (!in.number(2, minute)) return std::nullopt;
      if (in.take(':')) {
        if (!in.number(2, second)) return std::nullopt;
        if ((in.take('.') || in.take(',')) && !in.fraction(microseconds)) return std::nullopt;
      }
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (!in.done() && !read_offset(in, offset_seconds)) return std::nullopt;
  }
  // An offset is read only after a time, so the "Z" of "2024-05-01Z" is left over and refused
  // here.
  if (!in.done()) return std::nullopt;
  // The offset is east of UTC and therefore subtracted: 10:20:30+02:00 becomes 08:20:30.
  const std::int64_t seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 +
                               minute * 60 + second - offset_seconds;
  // Whole microseconds divided once, so equal instants give equal values.
  return static_cast<double>(seconds * 1000000 + microseconds) / 1e6;
}
}  // namespace quillmere
