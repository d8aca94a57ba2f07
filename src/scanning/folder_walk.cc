#include "scanning/folder_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <deque>

#include <unicode/utf8.h>

#include "foundation/errors.h"
#include "foundation/paths.h"
#include "scanning/cleanup_candidates.h"
#include "scanning/file_metadata.h"
#include "scanning/safety_rules.h"
#include "scanning/scan_logs.h"

namespace quillmere {
namespace {
const char* const INVALID_NAME_MESSAGE =
    "The name is not valid UTF-8, so this entry was skipped.";

struct Entry {
  std::string name;
  unsigned char type;  // DT_* from the listing; DT_UNKNOWN where the file system gives none
};

// One folder on the walk's stack: its listing and how far it has been handled.
struct Folder {
  std::string path;      // as walked: the text that records carry
  std::string resolved;  // links resolved; what the rules test
  std::vector<Entry> entries;
  std::size_t next = 0;
};

std::string child_path(const std::string& folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// The whole listing, in the order the system returns it. Throws FileSystemError.
std::vector<Entry> list_folder(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) throw_os_error(errno, path);
  std::vector<Entry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), entry->d_type});
  }
  int error = errno;
  ::closedir(dir);
  if (error != 0) throw_os_error(error, path);
  return entries;
}

unsigned char type_of_entry(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) throw_os_error(errno, path);
  if (S_ISLNK(st.st_mode)) return DT_LNK;
  if (S_ISDIR(st.st_mode)) return DT_DIR;
  if (S_ISREG(st.st_mode)) return DT_REG;
  return DT_FIFO;  // any other kind is handled alike
}

// What a symbolic link points to, looked at for this one test only.
const char* link_reason(const std::string& path) {
  struct stat target;
  if (::stat(path.c_str(), &target) != 0) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR || error == ELOOP) return REASON_NOT_REGULAR_FILE;
    throw_os_error(error, path);
  }
  if (S_ISDIR(target.st_mode)) return REASON_SYMLINKED_DIRECTORY;
  if (S_ISREG(target.st_mode)) return REASON_SYMLINKED_FILE;
  return REASON_NOT_REGULAR_FILE;
}

// A link's resolved path. A loop of links becomes the system's own loop error, so that the
// entry is recorded and the walk goes on.
std::string resolve_link(const std::string& path) {
  try {
    return resolve_scan_path(path);
  } catch (const FileSystemError&) {
    throw;
  } catch (const Error&) {
    throw_os_error(ELOOP, path);
  }
}

class Walker {
 public:
  Walker(const WalkOptions& options, WalkResults& results)
      : options_(options), results_(results), rules_(options.include_hidden, options.excluded_folders) {}

  void walk(const std::string& folder) {
    std::string path = normalize_path_text(folder);
    std::string resolved = resolve_scan_path(path);
    // Both tests were passed already when the scan run or a parent walk chose this folder;
    // they matter for a folder that was not tested before.
    if (rules_.ignores_directory(resolved)) return ignore(path, REASON_IGNORED_FOLDER);
    if (rules_.is_excluded(resolved)) return ignore(path, REASON_USER_EXCLUDED);
    enter(std::move(path), std::move(resolved));
    // Depth first with an explicit stack, so that a deep tree cannot exhaust the call stack.
    while (!stack_.empty()) {
      Folder& folder_on_top = stack_.back();
      if (folder_on_top.next == folder_on_top.entries.size()) {
        stack_.pop_back();
        continue;
      }
      // A deque keeps references valid while handle() pushes a sub-folder.
      handle(folder_on_top, folder_on_top.entries[folder_on_top.next++]);
    }
  }

 private:
  void enter(std::string path, std::string resolved) {
    std::vector<Entry> entries;
    try {
      entries = list_folder(path);
    } catch (const FileSystemError& e) {
      return fail(path, KIND_UNREADABLE_DIRECTORY, e.what());
    }
    stack_.push_back({std::move(path), std::move(resolved), std::move(entries), 0});
  }

  void handle(const Folder& folder, const Entry& entry) {
    bool valid_name = is_valid_utf8(entry.name);
    std::string path = child_path(folder.path, valid_name ? entry.name : escape_invalid_utf8(entry.name));
    if (options_.progress) options_.progress("path_seen", {{"current_path", path}});
    if (!valid_name) return fail(path, KIND_FILESYSTEM_ERROR, INVALID_NAME_MESSAGE);
    try {
      unsigned char type = entry.type == DT_UNKNOWN ? type_of_entry(path) : entry.type;
      // An entry that is not a link resolves to its folder's resolved path plus its name.
      std::string resolved = type == DT_LNK ? resolve_link(path) : child_path(folder.resolved, entry.name);
      if (rules_.is_excluded(resolved)) return ignore(path, REASON_USER_EXCLUDED);
      switch (type) {
        case DT_LNK:
          return ignore(path, link_reason(path));
        case DT_DIR:
          if (rules_.ignores_directory(resolved)) return ignore(path, REASON_IGNORED_FOLDER);
          return enter(std::move(path), std::move(resolved));
        case DT_REG:
          return handle_file(path);
        default:
          return ignore(path, REASON_NOT_REGULAR_FILE);
      }
    } catch (const FileSystemError& e) {
      fail(path, KIND_FILESYSTEM_ERROR, e.what());
    }
  }

  void handle_file(const std::string& path) {
    if (should_ignore_file(path)) return ignore(path, REASON_IGNORED_FILE);
    FileRecord record;
    try {
      record = collect_file_metadata(path);
    } catch (const FileSystemError& e) {
      return fail(path, KIND_UNREADABLE_FILE, e.what());
    }
    if (is_office_temp_lock_file(path)) {
      std::size_t number = results_.cleanup_candidates.size() + 1;
      results_.cleanup_candidates.push_back(office_temp_cleanup_candidate(std::move(record), number));
      if (options_.scan_log) {
        options_.scan_log->info("cleanup_candidate path=" + path +
                                " classification=office_temp_lock_file");
      }
      return;
    }
    results_.extension_counts.add(record.extension);
    results_.records.push_back(std::move(record));
    if (options_.progress) {
      options_.progress("file_scanned",
                        {{"current_path", path},
                         {"files_scanned", static_cast<std::int64_t>(results_.records.size())}});
    }
  }

  void ignore(const std::string& path, std::string_view reason) {
    record_ignored(results_.ignored, options_.scan_log, path, reason);
  }
  void fail(const std::string& path, std::string_view kind, const std::string& message) {
    record_error(results_.errors, options_.error_log, path, kind, message);
  }

  const WalkOptions& options_;
  WalkResults& results_;
  ResolvedRules rules_;
  std::deque<Folder> stack_;
};
}  // namespace

void ExtensionTally::add(const std::string& extension) {
  auto [it, inserted] = index_.try_emplace(extension, counts_.size());
  if (inserted) counts_.emplace_back(extension, 0);
  ++counts_[it->second].second;
}

void walk_directory(const std::string& folder, const WalkOptions& options, WalkResults& results) {
  Walker(options, results).walk(folder);
}

void record_ignored(std::vector<IgnoredPath>& ignored, LineLogger* logger, const std::string& path,
                    std::string_view reason) {
  ignored.push_back({path, std::string(reason)});
  if (logger) logger->info("ignored_path path=" + path + " reason=" + std::string(reason));
}

void record_error(std::vector<ScanError>& errors, LineLogger* logger, const std::string& path,
                  std::string_view kind, const std::string& message) {
  errors.push_back({path, std::string(kind), message});
  if (logger) {
    logger->error("scan_error path=" + path + " kind=" + std::string(kind) + " message=" + message);
  }
}

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string escape_invalid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t length = static_cast<std::int32_t>(text.size());
  std::string escaped;
  for (std::int32_t i = 0; i < length;) {
    std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0) {
      escaped.append(text.substr(start, i - start));
      continue;
    }
    for (std::int32_t k = start; k < i; ++k) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", bytes[k]);
      escaped += hex;
    }
  }
  return escaped;
}
}  // namespace quillmere
