// What the running process has used so far, for benchmarks.
#pragma once
#include <cstdint>
#include <optional>

namespace quillmere {
// User and system time of the whole process so far, every thread counted, in seconds.
double process_cpu_seconds();
// The same for the child processes waited for so far.
double children_cpu_seconds();

// The largest resident set the process has had, in bytes.
std::int64_t peak_resident_bytes();

// The resident set now, in bytes; nullopt when the system does not tell.
std::optional<std::int64_t> resident_bytes();

// Starts the peak that peak_resident_bytes_since_restart() reports anew from the current
// resident set. False where the system cannot (macOS): the peak then counts from the start.
bool restart_peak_resident();

// The largest resident set since the last restart_peak_resident(), in bytes; nullopt when the
// system does not tell.
std::optional<std::int64_t> peak_resident_bytes_since_restart();
}  // namespace quillmere
