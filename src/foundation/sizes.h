// Byte counts for people, and the most frequent extensions.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include "foundation/json_writer.h"

namespace quillmere {
// "0 B", "1.2 KB" (ties to even), ..., TB is the largest unit.
std::string human_bytes(std::int64_t value);

using ExtensionCounts = std::vector<std::pair<std::string, std::int64_t>>;  // in order first met
struct ExtensionCount {
  std::string extension;
  std::int64_t count = 0;
};
// At most `limit`, by count descending, then extension ascending.
std::vector<ExtensionCount> top_extensions(const ExtensionCounts& files_by_extension,
                                           std::size_t limit = 8);
Json to_json(const std::vector<ExtensionCount>& extensions);  // [{"extension", "count"}, ...]
}  // namespace quillmere
