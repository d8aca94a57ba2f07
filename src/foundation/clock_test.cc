/*
 * Checks the three written forms of a local time in two ways: against literal texts, and against a
 * second formatter built on gmtime_r and snprintf. utc turns calendar fields into an instant. The
 * zone tests set a zone and let local_time_at look up its offset, while the edge and sweep tests
 * put offsets straight into LocalTime. expect_printed_forms joins the two ways, so the sweeps need
 * no table of expected texts.
 */
#include "foundation/clock.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace quillmere {
namespace {
// Seconds since the epoch of a UTC date and time.
std::int64_t utc(int year, int month, int day, int hour, int minute, int second) {
  // tm counts years from 1900 and months from 0, so year 0 becomes -1900 and January 0. timegm
  // reads the fields as UTC, so the zone a test has set does not shift the result.
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return timegm(&fields);
}

// The texts as printf writes them from gmtime's fields of the wall-clock instant: the form the
// clock must keep for every instant and offset.
std::string printed(const LocalTime& time, char date_time_separator, char time_separator,
                    int offset_form) {
  // Adding the offset first lets gmtime_r give the wall-clock fields without asking the process's
  // zone: instant 1 at offset -2 is wall second -1, 1969-12-31T23:59:59.
  const time_t wall = static_cast<time_t>(time.seconds + time.utc_offset_seconds);
  std::tm t{};
  gmtime_r(&wall, &t);
  char text[96];
  // The returned length is where the offset text is appended below. The width in %04d counts the
  // sign, so year -1 comes out as "-001".
  int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d%c%02d%c%02d", t.tm_year + 1900,
                             t.tm_mon + 1, t.tm_mday, date_time_separator, t.tm_hour,
                             time_separator, t.tm_min, time_separator, t.tm_sec);
  const char sign = time.utc_offset_seconds < 0 ? '-' : '+';
  const int magnitude = std::abs(time.utc_offset_seconds);
  const int hours = magnitude / 3600, minutes = magnitude / 60 % 60, seconds = magnitude % 60;
  char* end = text + length;
  const std::size_t room = sizeof text - static_cast<std::size_t>(length);
  // Form 1 has a colon and shows seconds only when they are not zero, form 2 has neither, and form
  // 0 adds nothing. Offset 1172 gives "+00:19:32" in form 1 and "+0019" in form 2.
  if (offset_form == 1 && seconds != 0) {
    std::snprintf(end, room, "%c%02d:%02d:%02d", sign, hours, minutes, seconds);
  } else if (offset_form == 1) {
    std::snprintf(end, room, "%c%02d:%02d", sign, hours, minutes);
  } else if (offset_form == 2) {
    std::snprintf(end, room, "%c%02d%02d", sign, hours, minutes);
  }
  return text;
}

void expect_printed_forms(const LocalTime& time) {
  // The sweeps call this for thousands of values, so a failure has to name its instant and offset.
  SCOPED_TRACE(std::to_string(time.seconds) + " at offset " + std::to_string(time.utc_offset_seconds));
  EXPECT_EQ(isoformat(time), printed(time, 'T', ':', 1));
  EXPECT_EQ(scan_timestamp(time), printed(time, '_', '-', 0));
  EXPECT_EQ(log_timestamp(time), printed(time, 'T', ':', 2));
}
}  // namespace

TEST(ClockTest, WritesLocalTimeWithTheOffsetOfTheZone) {
  struct Case {
    const char* zone;
    std::int64_t instant;
    const char* iso;
    const char* scan_id;
    const char* log;
  };
  // A POSIX zone string counts hours west of Greenwich as positive: "CET-1" is one hour ahead of
  // UTC, and "<-0330>3:30" is three and a half hours behind.
  const Case cases[] = {
      // 5 January 2024, 09:03:07 on the local clock in each zone.
      {"CET-1", utc(2024, 1, 5, 8, 3, 7), "2024-01-05T09:03:07+01:00", "2024-01-05_09-03-07",
       "2024-01-05T09:03:07+0100"},
      {"<-0330>3:30", utc(2024, 1, 5, 12, 33, 7), "2024-01-05T09:03:07-03:30",
       "2024-01-05_09-03-07", "2024-01-05T09:03:07-0330"},
      {"UTC0", utc(2024, 1, 5, 9, 3, 7), "2024-01-05T09:03:07+00:00", "2024-01-05_09-03-07",
       "2024-01-05T09:03:07+0000"},
      // A zone with daylight saving time: each instant carries the offset in force then.
      {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 7, 1, 8, 20, 30), "2024-07-01T10:20:30+02:00",
       "2024-07-01_10-20-30", "2024-07-01T10:20:30+0200"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 12, 31, 22, 59, 59), "2024-12-31T23:59:59+01:00",
       "2024-12-31_23-59-59", "2024-12-31T23:59:59+0100"},
      // Just before and at the spring change (02:00 local becomes 03:00).
      {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 3, 31, 0, 59, 59), "2024-03-31T01:59:59+01:00",
       "2024-03-31_01-59-59", "2024-03-31T01:59:59+0100"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 3, 31, 1, 0, 0), "2024-03-31T03:00:00+02:00",
       "2024-03-31_03-00-00", "2024-03-31T03:00:00+0200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.iso);
    // The zone must be set before local_time_at, which stores the offset in the value; the writers
    // then use only that stored offset.
    ScopedZone zone(c.zone);
    const LocalTime time = local_time_at(c.instant);
    EXPECT_EQ(isoformat(time), c.iso);
    EXPECT_EQ(scan_timestamp(time), c.scan_id);
    EXPECT_EQ(log_timestamp(time), c.log);
  }
}

TEST(ClockTest, WritesOddOffsetsAndYearsAtTheEdges) {
  struct Case {
    LocalTime time;
    const char* iso;
    const char* log;
  };
  // The last two rows lie one second outside the four-digit years on either side:
  // 9999-12-31T23:00:00 plus 3600 is exactly the first second of year 10000, and 0000-01-01 minus
  // 1 falls in year -1. Both therefore take the printf path instead of the digit writer.
  const Case cases[] = {
      // Historical local mean times carry seconds; the logger's form drops them.
      {{utc(1920, 6, 1, 12, 0, 0), 0, 1172}, "1920-06-01T12:19:32+00:19:32",
       "1920-06-01T12:19:32+0019"},
      {{utc(1900, 1, 1, 0, 0, 0), 0, -2670}, "1899-12-31T23:15:30-00:44:30",
       "1899-12-31T23:15:30-0044"},
      {{1, 0, -2}, "1969-12-31T23:59:59-00:00:02", "1969-12-31T23:59:59-0000"},
      {{utc(2024, 2, 29, 18, 15, 0), 0, 5 * 3600 + 45 * 60}, "2024-03-01T00:00:00+05:45",
       "2024-03-01T00:00:00+0545"},
      {{utc(2024, 2, 29, 23, 59, 59), 0, 14 * 3600}, "2024-03-01T13:59:59+14:00",
       "2024-03-01T13:59:59+1400"},
      {{utc(2000, 3, 1, 3, 0, 0), 0, -12 * 3600}, "2000-02-29T15:00:00-12:00",
       "2000-02-29T15:00:00-1200"},
      {{utc(0, 1, 1, 0, 0, 0), 0, 0}, "0000-01-01T00:00:00+00:00", "0000-01-01T00:00:00+0000"},
      {{utc(9999, 12, 31, 23, 59, 59), 0, 0}, "9999-12-31T23:59:59+00:00",
       "9999-12-31T23:59:59+0000"},
      // Years without four digits are written as printf writes them.
      {{utc(9999, 12, 31, 23, 0, 0), 0, 3600}, "10000-01-01T00:00:00+01:00",
       "10000-01-01T00:00:00+0100"},
      {{utc(0, 1, 1, 0, 0, 0), 0, -1}, "-001-12-31T23:59:59-00:00:01", "-001-12-31T23:59:59-0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iso);
    EXPECT_EQ(isoformat(c.time), c.iso);
    EXPECT_EQ(log_timestamp(c.time), c.log);
    // Comparing the same rows with the reference also tests the reference itself against the
    // literal texts, which the sweeps rely on.
    expect_printed_forms(c.time);
  }
}

TEST(ClockTest, WritesWhatPrintfWritesAcrossTheCalendar) {
  // Whole hours, half and quarter hours, both signs, and two offsets with odd seconds.
  const std::int32_t offsets[] = {0, 3600, -3600, 12600, -12600, 20700, 50400, -43200, 1172, -2670};
  // Steps that are prime numbers of seconds reach every time of day, day of the month and
  // month, leap days included, from 1600 to 2500.
  for (std::int64_t seconds = utc(1600, 1, 1, 0, 0, 0); seconds < utc(2500, 1, 1, 0, 0, 0);
       seconds += 9'999'991) {
    // One step is 115 days, 17:46:31, which makes about 2,840 instants, each written at every
    // offset.
    for (std::int32_t offset : offsets) expect_printed_forms({seconds, 0, offset});
  }
  // Small steps across the epoch, where the wall clock turns from negative to positive. Wall
  // second -1 must become day -1 at second 86399; plain division would give day 0 and a negative
  // time of day.
  for (std::int64_t seconds = utc(1969, 12, 25, 0, 0, 0); seconds < utc(1970, 1, 5, 0, 0, 0);
       seconds += 997) {
    expect_printed_forms({seconds, 0, -3600});
  }
}

TEST(ClockTest, CutsTheFractionOfASecond) {
  ScopedZone zone("UTC0");
  // Rounding would turn .999 into second 31, so this fraction tells cutting from rounding.
  const LocalTime time = local_time_at(utc(2024, 5, 1, 10, 20, 30), 999'000'000);
  EXPECT_EQ(time.nanoseconds, 999'000'000);  // kept in the value
  EXPECT_EQ(isoformat(time), "2024-05-01T10:20:30+00:00");
  EXPECT_EQ(scan_timestamp(time), "2024-05-01_10-20-30");
}

TEST(ClockTest, NowIsTheCurrentInstantInTheLocalZone) {
  ScopedZone zone("<-0330>3:30");
  // Read before now_local, so it is a lower bound; the five seconds below leave room for a slow
  // run.
  const std::int64_t before = ::time(nullptr);
  const LocalTime now = now_local();
  EXPECT_GE(now.seconds, before);
  EXPECT_LE(now.seconds, before + 5);
  // The zone is behind UTC, so the offset is negative: -12600 seconds.
  EXPECT_EQ(now.utc_offset_seconds, -(3 * 3600 + 30 * 60));
}
}  // namespace quillmere
