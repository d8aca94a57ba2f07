/*
 * Checks that texts with an offset, without one and with fractions give the same instant, and that
 * unreadable texts give nullopt.
 */
#include "review/scan_times.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/scoped_env.h"

namespace quillmere {
TEST(ScanTimesTest, ReadsTheScanTimesWithOrWithoutOffset) {
  ScopedZone zone("XXX-2");  // two hours east of UTC
  struct Case {
    const char* text;
    std::optional<double> seconds;
  };
  const Case cases[] = {
      {"2024-05-01T10:20:30+02:00", 1714551630.0},
      {"2024-05-01T08:20:30+00:00", 1714551630.0},
      {"2024-05-01T10:20:30.25+02:00", 1714551630.25},
      {"2024-05-01T10:20:30", 1714551630.0},  // local time
      {"2024-05-01T10:20:30.5", 1714551630.5},
      {"yesterday", std::nullopt},
      {"2024-13-01T10:20:30+02:00", std::nullopt},
      {"", std::nullopt},
  };
  // Exact comparison works because .25 and .5 have exact binary forms; in this zone local 10:20:30
  // is 08:20:30 UTC.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_scan_timestamp(c.text), c.seconds);
  }
}
}  // namespace quillmere
