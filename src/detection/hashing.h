// SHA-256 digests of file contents, taken safely: size and modification time are read before
// and after the contents, and a file that changed meanwhile gets no digest. Only files whose
// size is shared with another scanned file are hashed. Files are opened for reading only.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "foundation/progress.h"
#include "foundation/records.h"

namespace quillmere {
inline constexpr std::size_t HASH_CHUNK_SIZE = 1048576;
inline constexpr const char* KIND_HASHING_FAILURE = "hashing_failure";

struct HashResult {
  std::string path;  // after "~" expansion
  std::optional<std::string> sha256;  // 64 lower-case hex digits; only on success
  bool success = false;
  std::optional<std::string> error_message;  // absent on success
  std::optional<std::int64_t> size_before;
  std::optional<std::int64_t> size_after;
  std::optional<double> modified_before;  // seconds since the epoch, with fraction
  std::optional<double> modified_after;
  bool changed_during_hash = false;
  // The modification times with full precision; these, not the doubles, decide "changed".
  std::optional<std::int64_t> modified_before_ns;
  std::optional<std::int64_t> modified_after_ns;
  int error_number = 0;  // errno of the failed call; 0 on success or a detected change
};

struct CandidateHashResult {
  std::vector<FileRecord> records;  // input order; hashed ones carry sha256
  std::vector<ScanError> errors;    // "hashing_failure", in the order attempted
  std::int64_t hashed_file_count = 0;
  // Ascending: the positions of the records whose size another of `records` has. Grouping
  // looks no further, so that a scan of mostly unique sizes costs it little.
  std::vector<std::size_t> shared_size_positions;
};

// The failure of a file whose content is stored only in the cloud: it is never read.
inline constexpr const char* DATALESS_FILE_MESSAGE =
    "file is stored only in the cloud, not downloaded to hash it";

// The moments at which sha256_file lets an observer act on the file (tests use this to
// produce faults at a precise point of the read).
enum class HashStep { after_first_status, after_chunk, before_second_status };
using HashObserver = std::function<void(HashStep)>;

// Hashes one file. Never throws for a file-system failure: every failure comes back with
// `success` false and the message of its phase and error class.
HashResult sha256_file(const std::string& path, std::size_t chunk_size = HASH_CHUNK_SIZE);
HashResult sha256_file(const std::string& path, std::size_t chunk_size,
                       const HashObserver& observer);

// The digest, or FileSystemError whose text is the result's error_message ("hash failed" when
// it has none).
std::string hash_file(const std::string& path, std::size_t chunk_size = HASH_CHUNK_SIZE);

// Positions of the records whose size occurs at least twice, size class by size class in
// order of each size's first appearance, records in input order within a class.
std::vector<std::size_t> same_size_order(const std::vector<FileRecord>& records);

// A digest taken ahead of the pass (while the walk was still going) with the status the file
// had after it was read. The pass accepts it for the record at `position` only when the file
// still shows that size and modification time when the pass comes to it, the same test by
// which a file read in the pass itself counts as unchanged; otherwise it reads the file again.
struct EarlyDigest {
  std::size_t position;
  std::array<unsigned char, 32> sha256;  // the digest's bytes: a fraction of its text's memory
  std::int64_t size;
  std::int64_t modified_ns;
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
// its work and is about to read: an early hasher can go on until then.
using EarlyDigestSource = std::function<EarlyDigests()>;
CandidateHashResult hash_same_size_candidates(std::vector<FileRecord> records,
                                              const ProgressCallback& progress,
                                              const EarlyDigestSource& take_early);
}  // namespace quillmere
