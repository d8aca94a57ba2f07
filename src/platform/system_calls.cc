/*
 * Keeps one atomic pointer to the table of file operations in use, which starts at the platform's
 * native table. Callers go through system_calls(), while a SubstitutedSystemCalls swaps in its own
 * copy and restores the earlier pointer when destroyed.
 */
#include "platform/system_calls.h"

#include <cerrno>
#include <atomic>

#include "platform/system_api.h"

namespace quillmere {
namespace {
#if QUILLMERE_DARWIN
int native_rename_no_replace(const char* from, const char* to) {
  return ::renamex_np(from, to, RENAME_EXCL);
}

// F_FULLFSYNC: fsync leaves the data in the drive's own cache on macOS.
int native_full_flush(int fd) { return ::fcntl(fd, F_FULLFSYNC) == -1 ? -1 : 0; }

bool native_is_dataless(const struct stat& status) { return (status.st_flags & SF_DATALESS) != 0; }
#else
int native_rename_no_replace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// fsync already asks the drive to empty its cache here.
constexpr int (*native_full_flush)(int) = nullptr;

bool native_is_dataless(const struct stat&) { return false; }
#endif

int native_link(const char* from, const char* to) { return ::link(from, to); }

int native_flush(int fd) { return ::fsync(fd); }

// Filled by position, so the order must follow the fields of SystemCalls: the two path calls share
// a signature, and swapping them would still compile.
const SystemCalls NATIVE_CALLS{native_rename_no_replace, native_link, native_full_flush,
                               native_flush, native_is_dataless};

std::atomic<const SystemCalls*> calls_in_use{&NATIVE_CALLS};
}  // namespace

const SystemCalls& system_calls() { return *calls_in_use.load(std::memory_order_acquire); }

const SystemCalls& native_system_calls() { return NATIVE_CALLS; }

// calls_ is declared before previous_, so the copy is complete before its address is published.
SubstitutedSystemCalls::SubstitutedSystemCalls(const SystemCalls& calls)
    : calls_(calls), previous_(calls_in_use.exchange(&calls_, std::memory_order_acq_rel)) {}

// Nested substitutions must end in reverse order, or a pointer to a destroyed table comes back.
SubstitutedSystemCalls::~SubstitutedSystemCalls() {
  calls_in_use.store(previous_, std::memory_order_release);
}
}  // namespace quillmere
