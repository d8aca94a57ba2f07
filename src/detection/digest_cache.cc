#include "detection/digest_cache.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/volume_kinds.h"

namespace quillmere {
namespace {
constexpr std::int64_t NS_PER_DAY = std::int64_t{86400} * 1'000'000'000;

// Keyed by the file; no path is kept, so a renamed or moved file keeps its entry.
constexpr const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS digests ("
    " device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL,"
    " modified_ns INTEGER NOT NULL, changed_ns INTEGER NOT NULL, sha256 BLOB NOT NULL,"
    " seen_day INTEGER NOT NULL, PRIMARY KEY (device, inode)) WITHOUT ROWID";

std::int64_t wall_clock_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Device and inode numbers are unsigned; SQLite keeps them as their 64-bit pattern.
std::int64_t key_of(std::uint64_t value) { return static_cast<std::int64_t>(value); }

// Finalizes a statement however the block ends.
struct Statement {
  sqlite3_stmt* handle = nullptr;
  ~Statement() { sqlite3_finalize(handle); }
};
}  // namespace

std::optional<FileIdentity> cache_identity(const FileRecord& record) {
  if (!record.inode || record.changed_ns == 0) return std::nullopt;
  return FileIdentity{static_cast<dev_t>(record.device), static_cast<ino_t>(*record.inode),
                      static_cast<off_t>(record.size_bytes), record.modified_ns, record.changed_ns};
}

DigestCache::DigestCache(DigestCacheOptions options) : options_(std::move(options)) {
  opened_ns_ = wall_clock_ns();
  today_ = opened_ns_ / NS_PER_DAY;
  open();
}

DigestCache::~DigestCache() {
  std::lock_guard lock(mutex_);
  end_reads();
  sqlite3_finalize(find_);
  sqlite3_close(db_);  // checkpoints the log when this is the last connection
}

std::string DigestCache::file_path() const { return options_.folder + "/" + DIGEST_CACHE_FILE; }

void DigestCache::set_aside(const std::string& what) {
  if (!failure_) failure_ = db_ ? what + ": " + sqlite3_errmsg(db_) : what;
  reading_ = false;
  sqlite3_finalize(std::exchange(find_, nullptr));
  sqlite3_close(std::exchange(db_, nullptr));
}

bool DigestCache::execute(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  set_aside("cannot use the digest cache");
  return false;
}

void DigestCache::open() {
  std::error_code error;
  std::filesystem::create_directories(options_.folder, error);
  if (error) {
    set_aside("cannot create the cache folder: " + error.message());
    return;
  }
  if (sqlite3_open_v2(file_path().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK) {
    set_aside("cannot open the digest cache");
    return;
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, static_cast<int>(options_.wait.count()));
  // The log lets readers go on while another process writes; a cache may lose its last
  // transaction on a power cut (synchronous=NORMAL), never its consistency. The first read
  // (of the journal mode) is what finds a damaged or foreign file. Two processes setting up
  // a new cache at once can find each other's locks in a way that the busy wait does not
  // cover (each waits for the other): the setup is then tried again until the wait is over.
  const auto deadline = std::chrono::steady_clock::now() + options_.wait;
  for (;;) {
    int code = SQLITE_OK;
    // The page cache may grow to 32 MiB: a rescan of a few hundred thousand files reads
    // tens of MiB of the table, and a smaller cache would read much of it twice.
    for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                            "PRAGMA journal_size_limit=8388608", "PRAGMA cache_size=-32768",
                            SCHEMA}) {
      code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
      if (code != SQLITE_OK) break;
    }
    if (code == SQLITE_OK) break;
    const bool locked = (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
    if (!locked || std::chrono::steady_clock::now() >= deadline) {
      set_aside("cannot use the digest cache");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (sqlite3_prepare_v3(db_,
                         "SELECT size, modified_ns, changed_ns, sha256, seen_day FROM digests"
                         " WHERE device = ?1 AND inode = ?2",
                         -1, SQLITE_PREPARE_PERSISTENT, &find_, nullptr) != SQLITE_OK) {
    set_aside("cannot read the digest cache");
  }
}

bool DigestCache::trusts_volume_of(const FileRecord& record) {
  const std::int64_t device = key_of(record.device);
  std::lock_guard lock(volumes_mutex_);
  for (const auto& [known, trusted] : volumes_) {
    if (known == device) return trusted;
  }
  const bool trusted = keeps_change_time(record.path);
  volumes_.emplace_back(device, trusted);
  return trusted;
}

std::optional<FileIdentity> DigestCache::identity_to_find(const FileRecord& record) {
  std::optional<FileIdentity> identity = cache_identity(record);
  if (!identity || !trusts_volume_of(record)) return std::nullopt;
  return identity;
}

bool DigestCache::usable() const {
  std::lock_guard lock(mutex_);
  return db_ != nullptr;
}

bool DigestCache::knows_device(std::int64_t device) {
  for (const auto& [known, has_entries] : devices_) {
    if (known == device) return has_entries;
  }
  Statement any;
  const bool has_entries =
      sqlite3_prepare_v2(db_, "SELECT 1 FROM digests WHERE device = ?1 LIMIT 1", -1, &any.handle,
                         nullptr) == SQLITE_OK &&
      sqlite3_bind_int64(any.handle, 1, device) == SQLITE_OK && sqlite3_step(any.handle) != SQLITE_DONE;
  devices_.emplace_back(device, has_entries);  // a failure counts as entries: find() meets it
  return has_entries;
}

std::optional<DigestBytes> DigestCache::find(const FileIdentity& identity, bool& refresh) {
  std::lock_guard lock(mutex_);
  if (!db_) return std::nullopt;
  if (reading_ && reads_in_transaction_ >= READ_BATCH) end_reads();
  if (!reading_) {
    if (!execute("BEGIN")) return std::nullopt;
    reading_ = true;
  }
  ++reads_in_transaction_;
  if (!knows_device(key_of(identity.device))) return std::nullopt;
  // Reset after each lookup: a statement left on a row keeps its read transaction open, which
  // would hold back other processes' checkpoints and make this connection's next write fail.
  struct Reset {
    sqlite3_stmt*& statement;  // null once a failure set the cache aside
    ~Reset() { sqlite3_reset(statement); }
  } reset{find_};
  sqlite3_bind_int64(find_, 1, key_of(identity.device));
  sqlite3_bind_int64(find_, 2, key_of(identity.inode));
  const int step = sqlite3_step(find_);
  if (step == SQLITE_DONE) return std::nullopt;
  if (step != SQLITE_ROW) {
    set_aside("cannot read the digest cache");
    return std::nullopt;
  }
  const void* digest = sqlite3_column_blob(find_, 3);
  if (sqlite3_column_int64(find_, 0) != static_cast<std::int64_t>(identity.size) ||
      sqlite3_column_int64(find_, 1) != identity.modified_ns ||
      sqlite3_column_int64(find_, 2) != identity.changed_ns || !digest ||
      sqlite3_column_bytes(find_, 3) != static_cast<int>(DigestBytes().size())) {
    return std::nullopt;
  }
  DigestBytes found;
  std::memcpy(found.data(), digest, found.size());
  refresh = sqlite3_column_int64(find_, 4) < today_;
  return found;
}

void DigestCache::end_reads() {
  if (!reading_ || !db_) return;
  sqlite3_reset(find_);
  reading_ = false;
  reads_in_transaction_ = 0;
  execute("COMMIT");
}

void DigestCache::store(std::vector<CacheEntry> entries) {
  std::lock_guard lock(mutex_);
  end_reads();
  if (!db_) return;
  const std::int64_t settled_before =
      opened_ns_ - std::chrono::duration_cast<std::chrono::nanoseconds>(options_.settle).count();
  std::erase_if(entries, [&](const CacheEntry& entry) {
    return entry.identity.changed_ns > settled_before;
  });
  // In key order, the table's pages are each written once.
  std::sort(entries.begin(), entries.end(), [](const CacheEntry& a, const CacheEntry& b) {
    return std::pair(key_of(a.identity.device), key_of(a.identity.inode)) <
           std::pair(key_of(b.identity.device), key_of(b.identity.inode));
  });
  if (!execute("BEGIN IMMEDIATE")) return;
  Statement insert;
  Statement prune;
  bool written =
      sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO digests VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                         -1, &insert.handle, nullptr) == SQLITE_OK;
  for (std::size_t i = 0; written && i < entries.size(); ++i) {
    const FileIdentity& identity = entries[i].identity;
    sqlite3_reset(insert.handle);
    sqlite3_bind_int64(insert.handle, 1, key_of(identity.device));
    sqlite3_bind_int64(insert.handle, 2, key_of(identity.inode));
    sqlite3_bind_int64(insert.handle, 3, static_cast<std::int64_t>(identity.size));
    sqlite3_bind_int64(insert.handle, 4, identity.modified_ns);
    sqlite3_bind_int64(insert.handle, 5, identity.changed_ns);
    sqlite3_bind_blob(insert.handle, 6, entries[i].digest.data(),
                      static_cast<int>(entries[i].digest.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert.handle, 7, today_);
    written = sqlite3_step(insert.handle) == SQLITE_DONE;
  }
  written = written &&
            sqlite3_prepare_v2(db_, "DELETE FROM digests WHERE seen_day < ?1", -1, &prune.handle,
                               nullptr) == SQLITE_OK &&
            sqlite3_bind_int64(prune.handle, 1, today_ - DIGEST_CACHE_KEEP_DAYS) == SQLITE_OK &&
            sqlite3_step(prune.handle) == SQLITE_DONE;
  if (written && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return;
  const std::string reason = std::string("cannot write the digest cache: ") + sqlite3_errmsg(db_);
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  failure_ = reason;
  set_aside(reason);
}
}  // namespace quillmere
