// Reading ISO 8601 date-times back from records and report files.
#pragma once
#include <optional>
#include <string_view>

namespace quillmere {
// Seconds since the epoch (with fraction) of an ISO 8601 text: an offset gives the instant,
// none means UTC. nullopt when the text cannot be parsed.
std::optional<double> parse_iso_timestamp(std::string_view text);
}  // namespace quillmere
