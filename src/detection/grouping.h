// Turns the file records of a scan into classified, ranked and numbered duplicate groups:
// "confirmed_duplicate" from equal SHA-256 digests, then "very_likely_duplicate" from equal size
// and extension with alike names where a digest is missing. Nothing here touches a file except
// through hashing, which only reads.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include "detection/hashing.h"
#include "foundation/progress.h"
#include "foundation/records.h"

namespace quillmere {
// Its groups borrow their members from its records: it moves, and is never copied.
struct MatchResult {
  MatchResult() = default;
  MatchResult(MatchResult&&) = default;
  MatchResult& operator=(MatchResult&&) = default;

  std::vector<FileRecord> records;     // input order; hashed ones carry sha256
  std::vector<DuplicateGroup> groups;  // final order, group_001 ...
  std::vector<ScanError> errors;       // hashing failures, in the order they occurred
  std::int64_t hashed_file_count = 0;
};

// Hashes the same-size records, forms both kinds of group, picks each group's Actual, sorts
// the groups by confidence (then provisional id as text) and numbers them. Emits the hashing
// events, then "groups_found" once. Runs on the calling thread apart from the hashing reads.
// `early` holds digests taken while the walk went on (see hash_same_size_candidates).
MatchResult detect_duplicate_groups(std::vector<FileRecord> records,
                                    const ProgressCallback& progress = {},
                                    EarlyDigests early = {});

// detect_duplicate_groups after its hashing, for a caller that hashes first itself (with
// hash_same_size_candidates) to use the hashed records before the groups are formed. The
// records keep their place in memory: a caller may go on reading them while this runs. They
// stay `hashed`'s until the groups are built and move to the result only as it is returned,
// so when this throws the caller still owns them, where they were.
MatchResult group_hashed_records(CandidateHashResult&& hashed,
                                 const ProgressCallback& progress = {});

using ClassificationCounts = std::vector<std::pair<std::string, std::int64_t>>;
// "confirmed_duplicate", "very_likely_duplicate", "possible_duplicate", "name_collision" in
// this order (each from 0), then any other classification met, each with its group count.
ClassificationCounts count_by_classification(const std::vector<DuplicateGroup>& groups);

// Sum of the duplicates' sizes (never the Actual's) over confirmed and very-likely groups.
std::int64_t estimated_vault_bytes(const std::vector<DuplicateGroup>& groups);
}  // namespace quillmere
