// The SHA-256 digest of one file's content, taken safely: size and modification time are read
// before and after the content, and a file that changed meanwhile gets no digest. The file is
// opened for reading only.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include "platform/file_status.h"

namespace quillmere {
inline constexpr std::size_t HASH_CHUNK_SIZE = 1048576;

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
  // On success, when the status after the read equals the one before in every part (device,
  // inode, size, both times): the status the digest may be stored with.
  std::optional<FileIdentity> unchanged_identity;
};

using DigestBytes = std::array<unsigned char, 32>;

// 64 lower-case hex digits.
std::string digest_text(const DigestBytes& digest);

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

// Everything of sha256_file but the result's path and digest text: on success the digest's
// bytes are in `digest`. The hashing pass keeps those, so that a file costs it no copy of its
// path and no text it would only throw away. `file` is used as it stands ("~" not expanded).
void hash_into(const char* file, std::size_t chunk_size, const HashObserver& observer,
               HashResult& result, DigestBytes& digest);
}  // namespace quillmere
