// The digests of files read by earlier scans, kept in one SQLite database in the user's cache
// folder, so that a rescan reads only what changed. An entry is keyed by the file (device and
// inode) and holds the size, the modification and status-change times to the nanosecond and
// the digest; it is reused only while all of them still equal the file's status. That proves
// an unchanged content only where the file system keeps a status-change time of its own, so
// files on other volumes (exFAT, FAT, NTFS, network shares) are neither looked up nor stored.
// The cache never decides anything on its own: a vault move re-reads every file.
//
// A cache that cannot be opened, read or written (missing folder, damaged file, locked longer
// than the wait, full disk, read-only folder) is set aside: from then on it finds nothing and
// stores nothing, and `failure()` says why. No method throws. Several processes may use one
// cache at once (write-ahead log, writers wait for each other up to the wait).
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "detection/file_digest.h"
#include "foundation/records.h"
#include "platform/file_status.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quillmere {
inline constexpr const char* DIGEST_CACHE_FILE = "digests.sqlite3";
// Entries of files no scan has seen for this many days are removed.
inline constexpr int DIGEST_CACHE_KEEP_DAYS = 90;

struct DigestCacheOptions {
  std::string folder;  // created with its parents when missing
  // How long a write waits for another process's write to end before the cache is set aside.
  std::chrono::milliseconds wait{2000};
  // A digest is stored only when the file's status changed at least this long before the
  // cache was opened: a file rewritten within its file system's time resolution of being read
  // could otherwise keep a status equal to the one stored with the old content's digest.
  std::chrono::milliseconds settle{2000};
};

// A digest and the status of the file it was taken from, unchanged from before to after the read.
struct CacheEntry {
  FileIdentity identity;
  DigestBytes digest;
};

// What a record's walk saw of its file, as the cache compares it; nullopt when the record lacks
// part of it (read back from a report).
std::optional<FileIdentity> cache_identity(const FileRecord& record);

class DigestCache {
 public:
  // Opens (or creates) the cache; a failure sets it aside.
  explicit DigestCache(DigestCacheOptions options);
  ~DigestCache();
  DigestCache(const DigestCache&) = delete;
  DigestCache& operator=(const DigestCache&) = delete;

  // The stored digest of the file with exactly `identity`. `refresh` is set when the entry was
  // last seen on an earlier day, so that storing it again keeps it from being pruned. May be
  // called from several threads at once (they take turns).
  std::optional<DigestBytes> find(const FileIdentity& identity, bool& refresh);
  // Stores `entries` (replacing earlier ones of the same files) and removes entries not seen
  // for DIGEST_CACHE_KEEP_DAYS, in one transaction. Entries whose status changed too recently
  // (see `settle`) are left out.
  void store(std::vector<CacheEntry> entries);

  // Whether the file `record` describes lies on a volume whose digests may be found and stored:
  // one that keeps a status-change time of its own (platform/volume_kinds.h). Judged once per
  // device, from the first record met on it. May be called from several threads at once.
  bool trusts_volume_of(const FileRecord& record);
  // The identity to look `record`'s file up by: cache_identity(record) on a trusted volume,
  // nullopt elsewhere.
  std::optional<FileIdentity> identity_to_find(const FileRecord& record);

  bool usable() const;
  // Why the cache was set aside, once it was. Not while another thread uses the cache.
  const std::optional<std::string>& failure() const { return failure_; }
  std::string file_path() const;

 private:
  // Whether any entry has `device`: a scan of files the cache has never seen (a first scan, a
  // new volume) then costs no lookups. Asked once per device and cache.
  bool knows_device(std::int64_t device);
  void set_aside(const std::string& what);
  bool execute(const char* sql);
  void open();
  void end_reads();

  // Lookups run in read transactions of up to READ_BATCH lookups each: a transaction of its
  // own per lookup would take and release the file's shared locks every time.
  static constexpr int READ_BATCH = 8192;
  int reads_in_transaction_ = 0;
  bool reading_ = false;

  DigestCacheOptions options_;
  std::int64_t opened_ns_ = 0;  // wall clock when opened
  std::int64_t today_ = 0;      // days since the epoch
  mutable std::mutex mutex_;  // guards the members below: one connection, one call at a time
  sqlite3* db_ = nullptr;
  sqlite3_stmt* find_ = nullptr;
  std::vector<std::pair<std::int64_t, bool>> devices_;  // whether each device has entries
  std::optional<std::string> failure_;

  std::mutex volumes_mutex_;  // guards volumes_ alone; never held with mutex_
  std::vector<std::pair<std::int64_t, bool>> volumes_;  // whether each device is trusted
};
}  // namespace quillmere
