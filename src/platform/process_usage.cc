#include "platform/process_usage.h"

#include "platform/system_api.h"

namespace quillmere {
std::int64_t peak_resident_bytes() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
#if QUILLMERE_DARWIN
  return usage.ru_maxrss;  // bytes
#else
  return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;  // KiB
#endif
}
}  // namespace quillmere
