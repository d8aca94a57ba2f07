/*
 * Reads the process's own time and memory figures from the system and brings them to seconds and
 * bytes. CPU times and the overall peak come from getrusage on both systems. The current resident
 * set and the restartable peak come from task_info on macOS and from /proc/self/status on Linux.
 */
#include "platform/process_usage.h"

#include <sys/resource.h>

#include <string>

#include "platform/system_api.h"

#if QUILLMERE_LINUX
#include <fstream>
#endif

namespace quillmere {
namespace {
#if QUILLMERE_DARWIN
std::optional<mach_task_basic_info_data_t> task_usage() {
  mach_task_basic_info_data_t info{};
  // Tells the kernel how much room `info` has, counted in the units task_info uses, not in bytes.
  mach_msg_type_number_t count = MACH_TASK_BASIC_INFO_COUNT;
  if (::task_info(::mach_task_self(), MACH_TASK_BASIC_INFO, reinterpret_cast<task_info_t>(&info),
                  &count) != KERN_SUCCESS) {
    return std::nullopt;
  }
  return info;
}
#else
// A figure of /proc/self/status, given there in KiB ("VmRSS", "VmHWM").
std::optional<std::int64_t> status_bytes(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The colon is part of the comparison, so a longer field name with the same beginning does not
    // match.
    if (line.compare(0, name.size() + 1, name + ":") == 0) {
      // stoll skips the blanks before the number and stops at the unit: "VmRSS:   1234 kB" gives
      // 1234 * 1024 = 1263616.
      return std::stoll(line.substr(name.size() + 1)) * 1024;
    }
  }
  return std::nullopt;
}
#endif
}  // namespace

namespace {
double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  // Whole seconds and microseconds are summed apart: 1 s 600000 us of user time and 0 s 700000 us
  // of system time give 1 + 1.3 = 2.3.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
}  // namespace

double process_cpu_seconds() { return cpu_seconds(RUSAGE_SELF); }
double children_cpu_seconds() { return cpu_seconds(RUSAGE_CHILDREN); }

std::int64_t peak_resident_bytes() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
#if QUILLMERE_DARWIN
  return usage.ru_maxrss;  // bytes
#else
  // Widened before multiplying, so the product is computed in 64 bits.
  return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;  // KiB
#endif
}

#if QUILLMERE_DARWIN
std::optional<std::int64_t> resident_bytes() {
  const auto usage = task_usage();
  if (!usage) return std::nullopt;
  return static_cast<std::int64_t>(usage->resident_size);
}

bool restart_peak_resident() { return false; }

std::optional<std::int64_t> peak_resident_bytes_since_restart() {
  const auto usage = task_usage();
  if (!usage) return std::nullopt;
  return static_cast<std::int64_t>(usage->resident_size_max);
}
#else
std::optional<std::int64_t> resident_bytes() { return status_bytes("VmRSS"); }

bool restart_peak_resident() {
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5";  // the peak (VmHWM) starts again from the current resident set
  // The stream buffers the text, so the write reaches the kernel at the flush; a failed open or a
  // refused write both end as false.
  return static_cast<bool>(clear_refs.flush());
}

std::optional<std::int64_t> peak_resident_bytes_since_restart() { return status_bytes("VmHWM"); }
#endif
}  // namespace quillmere
