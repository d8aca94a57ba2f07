/*
 * Exercises the digest cache through real SQLite files in a temporary tree. Many tests fill the
 * file with one DigestCache, let it close, and look entries up through a second one, so what is
 * found came from disk and not from memory. Between the two, some tests change the database over a
 * plain SQLite connection to age entries, plant a foreign table or hold the write lock.
 */
#include "detection/digest_cache.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "support/temp_tree.h"

namespace quillmere {
namespace {
DigestBytes digest_of(unsigned char byte) {
  DigestBytes digest;
  digest.fill(byte);
  return digest;
}

// Runs one statement on the cache file through a connection of the test's own.
void run_sql(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  // The ASSERT leaves only this helper when it fails; the calling test carries on. Opening creates
  // a missing file but not its folder.
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // sqlite3_exec runs several statements separated by semicolons, which the pruning test relies
  // on.
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}
}  // namespace

class DigestCacheTest : public TempTreeTest {
 protected:
  DigestCacheOptions options() const {
    DigestCacheOptions options{path("cache")};
    options.settle = std::chrono::milliseconds(0);
    return options;
  }
  const FileIdentity stored{7, 1234, 5, 1'700'000'000'123'456'789, 1'700'000'000'987'654'321};
};

// Only a volume whose status-change time no program can set back proves a file unchanged.
TEST_F(DigestCacheTest, LooksUpOnlyFilesOnVolumesThatKeepAChangeTime) {
  DigestCache cache(options());
  // Each record gets a device number of its own because a volume is judged once per device:
  // reusing 1 would repeat the first answer.
  auto record_of = [](const std::string& path, std::uint64_t device) {
    FileRecord record;
    record.path = path;
    record.device = device;
    record.inode = 1;
    record.changed_ns = 1;
    return record;
  };
  EXPECT_TRUE(cache.identity_to_find(record_of(write("photo.jpg", "x"), 1)));
  // A kind of volume not known to keep one (or, where there is none, a path that cannot be
  // examined): every file there is read.
  EXPECT_FALSE(cache.identity_to_find(record_of("/proc/self/status", 2)));
  EXPECT_FALSE(cache.trusts_volume_of(record_of(path("missing/photo.jpg"), 3)));
}

TEST_F(DigestCacheTest, FindsADigestOnlyForExactlyTheStatusItWasStoredWith) {
  DigestCache(options()).store({{stored, digest_of(0xab)}});
  DigestCache cache(options());
  ASSERT_TRUE(cache.usable()) << cache.failure().value_or("");
  // Starts as true so that the check below proves the lookup cleared it.
  bool refresh = true;
  EXPECT_EQ(cache.find(stored, refresh), digest_of(0xab));
  EXPECT_FALSE(refresh);  // seen today
  struct Case {
    const char* change;
    FileIdentity identity;
  };
  const FileIdentity s = stored;
  // Each case differs from the stored identity in one field by one unit. The earlier change time
  // must miss too, as times are compared for equality, not order.
  const Case cases[] = {
      {"device", {8, s.inode, s.size, s.modified_ns, s.changed_ns}},
      {"inode", {s.device, 1235, s.size, s.modified_ns, s.changed_ns}},
      {"size", {s.device, s.inode, 6, s.modified_ns, s.changed_ns}},
      {"modified by a nanosecond", {s.device, s.inode, s.size, s.modified_ns + 1, s.changed_ns}},
      {"changed by a nanosecond", {s.device, s.inode, s.size, s.modified_ns, s.changed_ns - 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    EXPECT_FALSE(cache.find(c.identity, refresh));
  }
}

TEST_F(DigestCacheTest, EntriesUnseenForNinetyDaysArePrunedAndSeenOnesRefreshed) {
  const FileIdentity other{7, 99, 5, 1, 2};
  const FileIdentity third{7, 100, 5, 1, 2};
  DigestCache(options()).store({{stored, digest_of(1)}, {other, digest_of(2)}});
  const std::string file = path("cache/") + DIGEST_CACHE_FILE;
  // With 90 days kept, inode 99 at 91 days must go, while inode 1234 at 89 days must stay.
  run_sql(file, "UPDATE digests SET seen_day = seen_day - 91 WHERE inode = 99;"
                "UPDATE digests SET seen_day = seen_day - 89 WHERE inode = 1234");
  {
    DigestCache cache(options());
    bool refresh = false;
    EXPECT_TRUE(cache.find(stored, refresh));
    EXPECT_TRUE(refresh);  // found, but last seen on an earlier day
    // Neither aged entry is passed here, so the first survives by its age alone.
    cache.store({{third, digest_of(3)}});  // any store prunes
  }
  DigestCache cache(options());
  bool refresh = false;
  EXPECT_FALSE(cache.find(other, refresh));
  EXPECT_TRUE(cache.find(stored, refresh));
  EXPECT_TRUE(cache.find(third, refresh));
}

TEST_F(DigestCacheTest, ADigestOfAFileChangedJustBeforeIsNotStored) {
  const auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  // Changed one second ago against a settle of two, so it is left out, provided the cache opens
  // within the next second. The entry stored beside it is years old and shows that the rest of the
  // batch is kept.
  const FileIdentity recent{7, 1, 5, now_ns - 1'000'000'000, now_ns - 1'000'000'000};
  DigestCacheOptions settled = options();
  settled.settle = std::chrono::seconds(2);
  DigestCache(settled).store({{recent, digest_of(1)}, {stored, digest_of(2)}});
  DigestCache cache(options());
  bool refresh = false;
  EXPECT_FALSE(cache.find(recent, refresh));
  EXPECT_TRUE(cache.find(stored, refresh));
}

TEST_F(DigestCacheTest, ACacheThatCannotBeUsedIsSetAsideAndAnswersNothing) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  const std::string file = path("cache/") + DIGEST_CACHE_FILE;
  const Case cases[] = {
      {"damaged file", [&] { write(file, std::string(8192, 'x')); }},
      {"a file where the folder belongs", [&] { write("cache", "not a folder"); }},
      {"a foreign table of the same name",
       [&] {
         make_dir("cache");
         run_sql(file, "CREATE TABLE digests (name TEXT)");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the previous case left, so each spoiler starts without a cache folder.
    std::filesystem::remove_all(path("cache"));
    c.spoil();
    DigestCache cache(options());
    EXPECT_FALSE(cache.usable());
    ASSERT_TRUE(cache.failure());
    bool refresh = false;
    EXPECT_FALSE(cache.find(stored, refresh));
    cache.store({{stored, digest_of(1)}});  // no effect, no throw
  }
}

TEST_F(DigestCacheTest, AWriteThatWaitsTooLongForAnotherWriterSetsTheCacheAside) {
  DigestCache(options()).store({{stored, digest_of(1)}});
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((path("cache/") + DIGEST_CACHE_FILE).c_str(), &other), SQLITE_OK);
  // In write-ahead mode this blocks other writers but not readers. The cache below is opened while
  // the lock is held, so opening an existing database must not need it.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  DigestCacheOptions waiting = options();
  // Keeps the test short: the store gives up after 50 ms instead of the default 2000.
  waiting.wait = std::chrono::milliseconds(50);
  DigestCache cache(waiting);
  bool refresh = false;
  EXPECT_EQ(cache.find(stored, refresh), digest_of(1));  // readers go on beside a writer
  cache.store({{FileIdentity{7, 2, 5, 1, 2}, digest_of(2)}});
  EXPECT_FALSE(cache.usable());
  // SQLite's own text for a busy database is "database is locked".
  EXPECT_NE(cache.failure().value_or("").find("locked"), std::string::npos) << cache.failure().value_or("");
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
}
}  // namespace quillmere
