// What a file's status says, read the same way on every system: its times, its identity, whether
// its content is present on this machine, and whether anything stands at a path at all.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

struct stat;

namespace quillmere {
// The file's times as the status holds them.
const struct timespec& modified_time(const struct stat& status);
const struct timespec& changed_time(const struct stat& status);  // the status-change time
const struct timespec& accessed_time(const struct stat& status);

// Nanoseconds since the epoch.
inline std::int64_t nanoseconds_of(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Seconds since the epoch with the nanoseconds as the fraction.
inline double seconds_of(const struct timespec& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

inline bool same_instant(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when the file's content is stored elsewhere (a cloud provider evicted it) and reading it
// would fetch it or fail. Always false on systems without such files.
bool is_dataless(const struct stat& status);

// Which file a path leads to: two paths name the same file or folder exactly when their
// identities are equal.
struct PathIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const PathIdentity&, const PathIdentity&) = default;
};

PathIdentity status_identity(const struct stat& status);

// Which content a file holds, told without reading it: the same file, size and modification
// and status-change times to the nanosecond. Any rewrite, replacement, resize or touch changes
// it; the change time catches a rewrite whose modification time was set back.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

FileIdentity identity_of(const struct stat& status);

// The identity of what `path` leads to, symbolic links followed; nullopt when it cannot be
// examined (absent, a loop of links, no permission).
std::optional<PathIdentity> path_identity(const std::string& path);

// Whether a failed examination of a path says only that nothing is there: the path or a folder
// on its way does not exist, a component is not a folder, or links on the way loop.
bool means_absent(int error_number);

// Whether anything at all stands at `path`, without following a final symbolic link: a dangling
// link holds the place as much as a file does. False when the path or a folder on its way does
// not exist, a component is not a folder, or links on the way loop; nullopt, with errno set,
// when the system cannot tell (no permission, an I/O error).
std::optional<bool> anything_at(const std::string& path);

// Opens the folder at `path` for listing and closes it again: 0 when its entries can be read,
// else the error number (no permission, not a folder, absent).
int folder_read_error(const std::string& path);
}  // namespace quillmere
