// For tests that trace or fail the server's system calls by name (strace): the names under which
// the platform unit's own operations reach the kernel.
#pragma once
#include "platform/os.h"

namespace quillmere {
#if QUILLMERE_DARWIN
inline constexpr const char* NO_REPLACE_RENAME_CALL = "renameatx_np";
#else
inline constexpr const char* NO_REPLACE_RENAME_CALL = "renameat2";
#endif
}  // namespace quillmere
