// Progress events of a scan: an event name and its values in order, delivered synchronously
// on the scanning thread.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quillmere {
using ProgressValue = std::variant<std::int64_t, std::string>;
using ProgressValues = std::vector<std::pair<std::string, ProgressValue>>;
using ProgressCallback = std::function<void(std::string_view event, const ProgressValues& values)>;

// Calls the callback when one is set; builds nothing otherwise.
inline void report_progress(const ProgressCallback& callback, std::string_view event,
                            const std::function<ProgressValues()>& make_values) {
  if (callback) callback(event, make_values());
}
}  // namespace quillmere
