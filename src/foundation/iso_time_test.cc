/*
 * Checks the timestamp parser against two tables, one of texts it must accept with their exact
 * seconds and one of texts it must refuse.
 */
#include "foundation/iso_time.h"

#include <gtest/gtest.h>

namespace quillmere {
TEST(IsoTimeTest, ParsesTheRecordFormAndTheShorterForms) {
  struct Case {
    const char* text;
    double seconds;
  };
  // Many rows spell one instant in different ways: 04:50:30-03:30 gains three and a half hours and
  // 10:20:30+02:00 loses two, both giving 08:20:30 UTC.
  const Case cases[] = {
      {"2024-05-01T10:20:30+02:00", 1714551630.0},
      {"2024-05-01T08:20:30+00:00", 1714551630.0},  // the same instant
      {"2024-05-01T08:20:30Z", 1714551630.0},
      {"2024-05-01T08:20:30", 1714551630.0},  // no offset: UTC
      {"2024-05-01 08:20:30", 1714551630.0},
      {"2024-05-01T04:50:30-03:30", 1714551630.0},
      {"2024-05-01T10:20:30+0200", 1714551630.0},
      {"2024-05-01", 1714521600.0},
      {"2024-05-01T08", 1714550400.0},
      {"2024-05-01T08:20", 1714551600.0},
      {"2024-05-01T08:20+01:00", 1714548000.0},
      {"2024-05-01T10:20:30.123456-03:30", 1714571430.123456},
      {"2024-05-01T08:20:30.500", 1714551630.5},
      {"2024-02-29T00:00:00+00:00", 1709164800.0},
      {"1969-12-31T23:59:59+00:00", -1.0},
      {"1970-01-01T00:00:00+00:00", 0.0},
      {"0001-01-01T00:00:00+00:00", -62135596800.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> parsed = parse_iso_timestamp(c.text);
    ASSERT_TRUE(parsed.has_value());
    // Exact equality of doubles works even for .123456, because the parser divides a whole number
    // of microseconds once and so gets the same nearest double as the literal.
    EXPECT_EQ(*parsed, c.seconds);
  }
}

TEST(IsoTimeTest, RefusesTextsThatAreNotDateTimes) {
  // The refusals come from different steps: "2023-02-29" fails the day check, "10:20:30." lacks a
  // digit after the point, and a trailing space is left over at the end.
  for (const char* text :
       {"", "yesterday", "2024-5-1", "2024-05-01T", "2024-13-01", "2024-00-10", "2023-02-29",
        "2024-04-31", "2024-05-01T24:00:00", "2024-05-01T10:60", "2024-05-01T10:20:61",
        "2024-05-01T10:20:30.", "2024-05-01T10:20:30+2", "2024-05-01T10:20:30+24:00",
        "2024-05-01T10:20:30+02:00 ", " 2024-05-01", "2024-05-01T10:20:30+02:00x", "0000-01-01"}) {
    EXPECT_FALSE(parse_iso_timestamp(text).has_value()) << text;
  }
}
}  // namespace quillmere
