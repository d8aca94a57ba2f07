#include "foundation/sizes.h"

#include <algorithm>
#include <cstdio>

namespace quillmere {
std::string human_bytes(std::int64_t value) {
  static constexpr const char* UNITS[] = {"B", "KB", "MB", "GB", "TB"};
  constexpr int LAST_UNIT = 4;
  double size = static_cast<double>(value);
  int unit = 0;
  while (!(size < 1024) && unit < LAST_UNIT) {
    size /= 1024;
    ++unit;
  }
  if (unit == 0) return std::to_string(value) + " B";
  // size is exactly value / 1024^unit (dividing by a power of two is exact), so round
  // value * 10 / 1024^unit to an integer with ties to even in integer arithmetic: the label
  // then follows the exact value, not any binary-to-decimal conversion.
  const auto whole = static_cast<unsigned __int128>(static_cast<double>(value));
  const unsigned __int128 divisor = static_cast<unsigned __int128>(1) << (10 * unit);
  unsigned __int128 tenths = whole * 10 / divisor;
  const unsigned __int128 remainder = whole * 10 % divisor;
  if (2 * remainder > divisor || (2 * remainder == divisor && tenths % 2 == 1)) ++tenths;
  const auto integer_part = static_cast<unsigned long long>(tenths / 10);
  const auto decimal = static_cast<unsigned>(tenths % 10);
  char text[48];
  std::snprintf(text, sizeof text, "%llu.%u %s", integer_part, decimal, UNITS[unit]);
  return text;
}

std::vector<ExtensionCount> top_extensions(const ExtensionCounts& files_by_extension,
                                           std::size_t limit) {
  std::vector<ExtensionCount> all;
  all.reserve(files_by_extension.size());
  for (const auto& [extension, count] : files_by_extension) all.push_back({extension, count});
  // Most files first; equal counts by extension, byte order being code point order in UTF-8.
  const auto before = [](const ExtensionCount& a, const ExtensionCount& b) {
    return a.count != b.count ? a.count > b.count : a.extension < b.extension;
  };
  const std::size_t kept = std::min(limit, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept), all.end(),
                    before);
  all.resize(kept);
  return all;
}

Json to_json(const std::vector<ExtensionCount>& extensions) {
  Json list = Json::array();
  for (const ExtensionCount& entry : extensions) {
    list.push_back(Json{{"extension", entry.extension}, {"count", entry.count}});
  }
  return list;
}
}  // namespace quillmere
