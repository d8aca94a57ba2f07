// Finding the next byte of a small set in a text sixteen bytes at a time (SSE2 on x86-64, NEON on
// arm64, a byte at a time elsewhere): the report writers pass hundreds of MB of paths and names,
// nearly all of which need no quoting or escaping.
#pragma once
#include <cstddef>
#include <string_view>

namespace quillmere {
// The length of the run at the start of `text` that holds none of the bytes in `stops` (at
// most eight of them); text.size() when there is none.
std::size_t run_without(std::string_view text, std::string_view stops);

// The length of the run from `begin` of printable ASCII other than the quote and the backslash:
// the bytes a JSON string of the writer's format holds as they are, between its escapes.
std::size_t plain_ascii_run(const char* begin, const char* end);

// The same answers found a byte at a time, which the sixteen-byte forms must always equal.
std::size_t run_without_bytewise(std::string_view text, std::string_view stops);
std::size_t plain_ascii_run_bytewise(const char* begin, const char* end);

}  // namespace quillmere
