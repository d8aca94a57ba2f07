/*
 * Recognises Office lock files by name alone and wraps the record of one as a cleanup candidate
 * with fixed texts and full confidence. The path test cuts the path down to its name and leaves
 * the decision to the name test.
 */
#include "scanning/cleanup_candidates.h"

#include <cstdio>

#include "foundation/paths.h"
#include "foundation/settings.h"
#include "scanning/file_metadata.h"

namespace quillmere {
bool is_office_temp_lock_file(std::string_view path) {
  return is_office_temp_lock_name(path_name(path));
}

bool is_office_temp_lock_name(std::string_view name) {
  if (!name.starts_with("~$")) return false;
  return ignored_office_temp_extensions().count(lower_suffix(name)) > 0;
}

CleanupCandidate office_temp_cleanup_candidate(FileRecord record, std::size_t number) {
  char id[32];
  // Three is the least width, not the most: 7 gives "cleanup_007" and 1000 gives "cleanup_1000".
  // The 32 bytes also hold a 20-digit number.
  std::snprintf(id, sizeof id, "cleanup_%03zu", number);
  CleanupCandidate candidate;
  candidate.candidate_id = id;
  candidate.classification = OFFICE_TEMP_LOCK_FILE;
  candidate.confidence = 100;
  candidate.reason =
      "Microsoft Office owner/temp lock file. These are not the real document contents.";
  candidate.recommended_action =
      "Review first. If the related Office document is closed, this can later be moved to the "
      "Quillmere Vault.";
  candidate.record = std::move(record);
  return candidate;
}
}  // namespace quillmere
