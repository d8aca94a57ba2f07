// For tests that trace or fail the server's system calls by name (strace): the names of the
// calls whose name differs between systems.
#pragma once
#include "platform/os.h"

namespace quillmere {
#if QUILLMERE_DARWIN
inline constexpr const char* NO_REPLACE_RENAME_CALL = "renameatx_np";
inline constexpr const char* STATUS_AT_CALL = "fstatat64";
inline constexpr const char* LIST_FOLDER_CALL = "getdirentries64";
inline constexpr const char* READ_AT_OFFSET_CALL = "pread";
#else
inline constexpr const char* NO_REPLACE_RENAME_CALL = "renameat2";
inline constexpr const char* STATUS_AT_CALL = "newfstatat";
inline constexpr const char* LIST_FOLDER_CALL = "getdents64";
inline constexpr const char* READ_AT_OFFSET_CALL = "pread64";
#endif
}  // namespace quillmere
