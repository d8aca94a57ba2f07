// What the running process has used so far, for benchmarks.
#pragma once
#include <cstdint>

namespace quillmere {
// The largest resident set the process has had, in bytes.
std::int64_t peak_resident_bytes();
}  // namespace quillmere
