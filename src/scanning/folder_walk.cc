#include "scanning/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <utility>

#include "foundation/errors.h"
#include "foundation/paths.h"
#include "foundation/plain_text.h"
#include "platform/descriptor.h"
#include "scanning/cleanup_candidates.h"
#include "scanning/file_metadata.h"
#include "scanning/safety_rules.h"
#include "scanning/scan_logs.h"

namespace quillmere {
namespace {
const char* const INVALID_NAME_MESSAGE =
    "The name is not valid UTF-8, so this entry was skipped.";

struct Entry {
  std::size_t name_offset;  // in the listing's names
  std::size_t name_size;
  unsigned char type;  // DT_* from the listing; DT_UNKNOWN where the file system gives none
};

// A folder's entries in listing order. The names lie one after another in one text, each ended
// by a null so that it can be handed to the system as it is: one allocation per folder instead
// of one per entry.
struct Listing {
  std::string names;
  std::vector<Entry> entries;

  const char* c_name(const Entry& entry) const { return names.data() + entry.name_offset; }
  std::string_view name(const Entry& entry) const {
    return {names.data() + entry.name_offset, entry.name_size};
  }
};

// One folder on the walk's stack: its listing and how far it has been handled.
struct Folder {
  std::string path;      // as walked: the text that records carry
  std::string resolved;  // links resolved; what the rules test
  Listing listing;
  std::size_t next = 0;
  // Kept open while the folder's entries are handled, so that examining an entry starts from
  // here; -1 below MAX_OPEN_FOLDERS levels, where entries are examined by path.
  Descriptor fd;
};

// Folders deeper than this on the stack do not keep a descriptor, so that a deep tree cannot
// exhaust the process's descriptors.
constexpr std::size_t MAX_OPEN_FOLDERS = 128;

std::string child_path(const std::string& folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// Opens a folder for listing: the entry `name` inside the open `parent_fd`, or `path` itself
// when there is no open parent. A sub-folder (named by its entry) is never opened through a
// link put in its place since its parent was listed; the starting folder (no name) may be a link.
Descriptor open_folder(int parent_fd, const char* name, const std::string& path) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (name == nullptr ? 0 : O_NOFOLLOW);
  int fd = parent_fd >= 0 ? ::openat(parent_fd, name, flags) : ::open(path.c_str(), flags);
  if (fd < 0) throw_os_error(errno, path);
  return Descriptor(fd);
}

// The whole listing, in the order the system returns it. Throws FileSystemError.
Listing list_folder(int folder_fd, const std::string& path) {
  int listing_fd = ::dup(folder_fd);  // closedir() closes it; the folder's own stays open
  if (listing_fd < 0) throw_os_error(errno, path);
  DIR* dir = ::fdopendir(listing_fd);
  if (dir == nullptr) {
    int error = errno;
    ::close(listing_fd);
    throw_os_error(error, path);
  }
  Listing listing;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    listing.entries.push_back({listing.names.size(), name.size(), entry->d_type});
    listing.names.append(name.data(), name.size() + 1);
  }
  int error = errno;
  ::closedir(dir);
  if (error != 0) throw_os_error(error, path);
  return listing;
}

unsigned char type_of_entry(int folder_fd, const char* name, const std::string& path) {
  struct stat st;
  if (::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) throw_os_error(errno, path);
  if (S_ISLNK(st.st_mode)) return DT_LNK;
  if (S_ISDIR(st.st_mode)) return DT_DIR;
  if (S_ISREG(st.st_mode)) return DT_REG;
  return DT_FIFO;  // any other kind is handled alike
}

// What a symbolic link points to, looked at for this one test only.
const char* link_reason(const std::string& path) {
  const std::optional<struct stat> target = status_if_present(path);
  if (!target) return REASON_NOT_REGULAR_FILE;
  if (S_ISDIR(target->st_mode)) return REASON_SYMLINKED_DIRECTORY;
  if (S_ISREG(target->st_mode)) return REASON_SYMLINKED_FILE;
  return REASON_NOT_REGULAR_FILE;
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
    enter(-1, nullptr, std::move(path), std::move(resolved));
    // Depth first with an explicit stack, so that a deep tree cannot exhaust the call stack.
    while (!stack_.empty()) {
      Folder& folder_on_top = stack_.back();
      if (folder_on_top.next == folder_on_top.listing.entries.size()) {
        stack_.pop_back();
        continue;
      }
      // A deque keeps references valid while handle() pushes a sub-folder.
      handle(folder_on_top, folder_on_top.listing.entries[folder_on_top.next++]);
    }
  }

 private:
  void enter(int parent_fd, const char* name, std::string path, std::string resolved) {
    Descriptor fd;
    Listing listing;
    try {
      fd = open_folder(parent_fd, name, path);
      listing = list_folder(fd.get(), path);
    } catch (const FileSystemError& e) {
      return fail(path, KIND_UNREADABLE_DIRECTORY, e.what());
    }
    if (stack_.size() >= MAX_OPEN_FOLDERS) fd.close();
    stack_.push_back({std::move(path), std::move(resolved), std::move(listing), 0, std::move(fd)});
  }

  // Where an entry's examinations start: its open folder, or the working directory for the
  // entry's whole path.
  static int base_fd(const Folder& folder) { return folder.fd.get() >= 0 ? folder.fd.get() : AT_FDCWD; }
  static const char* relative_name(const Folder& folder, const Entry& entry, const std::string& path) {
    return folder.fd.get() >= 0 ? folder.listing.c_name(entry) : path.c_str();
  }

  void handle(const Folder& folder, const Entry& entry) {
    const std::string_view name = folder.listing.name(entry);
    bool valid_name = is_valid_utf8(name);
    std::string path = child_path(
        folder.path, valid_name ? name : repaired_utf8(name, InvalidUtf8::hex_escapes));
    if (options_.progress) report(path_seen_, path);
    if (!valid_name) return fail(path, KIND_FILESYSTEM_ERROR, INVALID_NAME_MESSAGE);
    try {
      unsigned char type = entry.type == DT_UNKNOWN
                               ? type_of_entry(base_fd(folder), relative_name(folder, entry, path), path)
                               : entry.type;
      // An entry that is not a link resolves to its folder's resolved path plus its name; a
      // link's target is resolved from there too (a loop is the system's loop error, so the
      // entry is recorded and the walk goes on). Only links and folders need the text when
      // nothing is excluded.
      std::string resolved;
      if (type == DT_LNK) resolved = resolve_path_in(folder.resolved, name);
      else if (type == DT_DIR || rules_.excludes_anything()) resolved = child_path(folder.resolved, name);
      if (rules_.is_excluded(resolved)) return ignore(path, REASON_USER_EXCLUDED);
      switch (type) {
        case DT_LNK:
          return ignore(path, link_reason(path));
        case DT_DIR:
          if (rules_.ignores_directory(resolved)) return ignore(path, REASON_IGNORED_FOLDER);
          return enter(folder.fd.get(), folder.listing.c_name(entry), std::move(path), std::move(resolved));
        case DT_REG:
          return handle_file(folder, entry, path);
        default:
          return ignore(path, REASON_NOT_REGULAR_FILE);
      }
    } catch (const FileSystemError& e) {
      fail(path, KIND_FILESYSTEM_ERROR, e.what());
    }
  }

  void handle_file(const Folder& folder, const Entry& entry, const std::string& path) {
    const std::string_view name = folder.listing.name(entry);
    if (is_ignored_file_name(name) || has_partner_beside(folder, name)) {
      return ignore(path, REASON_IGNORED_FILE);
    }
    FileRecord record;
    try {
      record = collect_file_metadata_at(base_fd(folder), relative_name(folder, entry, path), path,
                                        file_times_);
    } catch (const FileSystemError& e) {
      return fail(path, KIND_UNREADABLE_FILE, e.what());
    }
    if (is_office_temp_lock_name(name)) {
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
    if (options_.record_added) options_.record_added(results_.records);
    if (options_.progress) {
      file_scanned_.values[1].second = static_cast<std::int64_t>(results_.records.size());
      report(file_scanned_, path);
    }
  }

  // An AppleDouble file "._X" with its partner "X" in the same folder (a link counts as a
  // partner, so it is examined without following).
  static bool has_partner_beside(const Folder& folder, std::string_view name) {
    const std::string_view partner = apple_double_partner(name);
    if (partner.empty()) return false;
    const std::string where =
        folder.fd.get() >= 0 ? std::string(partner) : child_path(folder.path, partner);
    struct stat status;
    return ::fstatat(base_fd(folder), where.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  }

  // A per-entry event whose values are refilled for each report instead of built anew, since
  // the walk reports up to two events per entry.
  struct EntryEvent {
    const char* name;
    ProgressValues values;  // "current_path" first
  };
  void report(EntryEvent& event, const std::string& path) {
    std::get<std::string>(event.values[0].second).assign(path);
    options_.progress(event.name, event.values);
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
  FileTimeTexts file_times_;
  EntryEvent path_seen_{"path_seen", {{"current_path", std::string()}}};
  EntryEvent file_scanned_{"file_scanned",
                           {{"current_path", std::string()}, {"files_scanned", std::int64_t{0}}}};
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

}  // namespace quillmere
