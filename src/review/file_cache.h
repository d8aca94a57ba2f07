// Caches of what was read from a file, valid only for the very same file content. A cached
// value is found only when the file still has the device, inode, size and modification and
// status-change times (to the nanosecond) that it had when it was read, so whoever asks always
// gets exactly what is on disk: any rewrite, replacement, resize or touch of the file is a miss.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>

#include "platform/file_status.h"

namespace quillmere {
// Values by file path, at most `capacity` of them (the least recently used goes first). Safe
// for concurrent use; the mutex is never held while a file is read.
template <typename Value>
class FileCache {
 public:
  explicit FileCache(std::size_t capacity) : capacity_(capacity) {}

  // The value remembered for exactly this content of `path`; a stale one is dropped.
  std::optional<Value> find(const std::string& path, const FileIdentity& identity) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->path != path) continue;
      if (!(it->identity == identity)) {
        entries_.erase(it);
        return std::nullopt;
      }
      entries_.splice(entries_.begin(), entries_, it);
      return it->value;
    }
    return std::nullopt;
  }

  void store(const std::string& path, const FileIdentity& identity, Value value) {
    std::lock_guard lock(mutex_);
    entries_.remove_if([&](const Entry& entry) { return entry.path == path; });
    entries_.push_front({path, identity, std::move(value)});
    if (entries_.size() > capacity_) entries_.pop_back();
  }

  void forget(const std::string& path) {
    std::lock_guard lock(mutex_);
    entries_.remove_if([&](const Entry& entry) { return entry.path == path; });
  }

  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  struct Entry {
    std::string path;
    FileIdentity identity;
    Value value;
  };
  std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  std::size_t capacity_;
};
}  // namespace quillmere
