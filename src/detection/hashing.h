// The hashing pass of a scan: the SHA-256 digest (detection/file_digest.h) of every file whose
// size another scanned file shares, read concurrently and reported in order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "detection/digest_cache.h"
#include "detection/file_digest.h"
#include "foundation/progress.h"
#include "foundation/records.h"

namespace quillmere {
inline constexpr const char* KIND_HASHING_FAILURE = "hashing_failure";

struct CandidateHashResult {
  std::vector<FileRecord> records;  // input order; hashed ones carry sha256
  std::vector<ScanError> errors;    // "hashing_failure", in the order attempted
  std::int64_t hashed_file_count = 0;
  // Ascending: the positions of the records whose size another of `records` has. Grouping
  // looks no further, so that a scan of mostly unique sizes costs it little.
  std::vector<std::size_t> shared_size_positions;
  // With a digest cache: how many digests came from it (each also counts as hashed), and the
  // digests read in this pass (or due a new "seen" day) that it should keep.
  std::int64_t reused_digest_count = 0;
  std::vector<CacheEntry> digests_to_store;
};

// Positions of the records whose size occurs at least twice, size class by size class in
// order of each size's first appearance, records in input order within a class.
std::vector<std::size_t> same_size_order(const std::vector<FileRecord>& records);

// A digest taken ahead of the pass (while the walk was still going) with the status the file
// had after it was read. The pass accepts it for the record at `position` only when the file
// still shows that size and modification time when the pass comes to it, the same test by
// which a file read in the pass itself counts as unchanged; otherwise it reads the file again.
struct EarlyDigest {
  std::size_t position;
  DigestBytes sha256;  // the digest's bytes: a fraction of its text's memory
  std::int64_t size;
  std::int64_t modified_ns;
  // Found in the digest cache for the status the walk recorded, rather than read: the pass
  // takes it as it is. `refresh`: the cache entry should be stored again to stay "seen".
  bool from_cache = false;
  bool refresh = false;
  // The status to store the digest with: the walk's for one from the cache; for one read, the
  // status before and after the read when they were equal.
  std::optional<FileIdentity> identity = std::nullopt;
};
using EarlyDigests = std::vector<EarlyDigest>;  // sorted by position

// Hashes every record whose size occurs at least twice, size class by size class in order of
// first appearance. Files are read concurrently on a small pool, while errors, counts and the
// progress events ("hash_started", "hash_failed", "hash_completed") come in exactly that
// sequential order on the calling thread. A failure of the callback propagates.
CandidateHashResult hash_same_size_candidates(std::vector<FileRecord> records,
                                              const ProgressCallback& progress = {},
                                              EarlyDigests early = {});
// The same, the early digests taken from `take_early` (called once) when the pass has laid out
// its work and is about to read: an early hasher can go on until then. With `cache`, a file
// without an early digest is first looked up there (by the status its record holds), and the
// digests read are handed back in `digests_to_store`.
using EarlyDigestSource = std::function<EarlyDigests()>;
CandidateHashResult hash_same_size_candidates(std::vector<FileRecord> records,
                                              const ProgressCallback& progress,
                                              const EarlyDigestSource& take_early,
                                              DigestCache* cache = nullptr);
}  // namespace quillmere
