// Microsoft Office owner/temp lock files ("~$" names): flagged for tidying up, never grouped.
#pragma once
#include <cstddef>
#include <string_view>
#include "foundation/records.h"

namespace quillmere {
// True when the name starts with "~$" and its lower-cased suffix is an Office document type.
bool is_office_temp_lock_file(std::string_view path);
// The same test on a name (a listing's entry).
bool is_office_temp_lock_name(std::string_view name);

// The cleanup candidate "cleanup_" + `number` (at least three digits) for a lock file's record.
CleanupCandidate office_temp_cleanup_candidate(FileRecord record, std::size_t number);
}  // namespace quillmere
