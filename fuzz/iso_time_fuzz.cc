// The ISO 8601 timestamp parser. Properties: an accepted text gives a finite instant between
// year 1 and year 9999 (with the largest offsets); that instant written back as a UTC text
// parses to the same instant; and "Z" added to a date-time without an offset changes nothing.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include "foundation/iso_time.h"
#include "fuzz_support.h"

using namespace quillmere;

namespace {
constexpr double YEAR_1 = -62135596800.0;          // 0001-01-01T00:00:00Z
constexpr double YEAR_10000 = 253402300800.0;      // 10000-01-01T00:00:00Z
constexpr double LARGEST_OFFSET = 24.0 * 3600.0;   // a little more than 23:59:59

// The instant as "YYYY-MM-DDTHH:MM:SS.ffffffZ".
std::string utc_text(double instant) {
  const double whole = std::floor(instant);
  auto microseconds = static_cast<long>(std::llround((instant - whole) * 1e6));
  auto seconds = static_cast<std::time_t>(whole);
  if (microseconds >= 1000000) {
    microseconds -= 1000000;
    ++seconds;
  }
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, microseconds);
  return text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzz::text_of(data, size));
  const auto instant = parse_iso_timestamp(text);
  if (!instant) return 0;
  FUZZ_CHECK(std::isfinite(*instant), text);
  FUZZ_CHECK(*instant >= YEAR_1 - LARGEST_OFFSET && *instant < YEAR_10000 + LARGEST_OFFSET, text);
  if (*instant >= YEAR_1 && *instant < YEAR_10000) {
    const std::string written = utc_text(*instant);
    const auto again = parse_iso_timestamp(written);
    // Instants of distant years are doubles with about 30 microseconds between neighbours.
    FUZZ_CHECK(again && std::fabs(*again - *instant) < 1e-4, text + " -> " + written);
  }
  const bool has_time = text.size() > 10 && (text[10] == 'T' || text[10] == ' ');
  if (has_time && text.find_first_of("Zz+-", 11) == std::string::npos) {
    FUZZ_CHECK(parse_iso_timestamp(text + "Z") == instant, text);
  }
  return 0;
}
