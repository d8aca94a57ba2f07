#include "foundation/clock.h"

#include <time.h>

#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace quillmere {
namespace {
// Seconds since the epoch of a UTC date and time.
std::int64_t utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return timegm(&fields);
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
    ScopedZone zone(c.zone);
    const LocalTime time = local_time_at(c.instant);
    EXPECT_EQ(isoformat(time), c.iso);
    EXPECT_EQ(scan_timestamp(time), c.scan_id);
    EXPECT_EQ(log_timestamp(time), c.log);
  }
}

TEST(ClockTest, CutsTheFractionOfASecond) {
  ScopedZone zone("UTC0");
  const LocalTime time = local_time_at(utc(2024, 5, 1, 10, 20, 30), 999'000'000);
  EXPECT_EQ(time.nanoseconds, 999'000'000);  // kept in the value
  EXPECT_EQ(isoformat(time), "2024-05-01T10:20:30+00:00");
  EXPECT_EQ(scan_timestamp(time), "2024-05-01_10-20-30");
}

TEST(ClockTest, NowIsTheCurrentInstantInTheLocalZone) {
  ScopedZone zone("<-0330>3:30");
  const std::int64_t before = ::time(nullptr);
  const LocalTime now = now_local();
  EXPECT_GE(now.seconds, before);
  EXPECT_LE(now.seconds, before + 5);
  EXPECT_EQ(now.utc_offset_seconds, -(3 * 3600 + 30 * 60));
}
}  // namespace quillmere
