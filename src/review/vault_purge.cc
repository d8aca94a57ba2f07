#include "review/vault_purge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <utility>

#include "detection/file_digest.h"
#include "foundation/clock.h"
#include "foundation/errors.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "reports/review_folder.h"
#include "review/action_log.h"
#include "review/restore_map.h"
#include "review/review_lock.h"
#include "review/vault_checkpoints.h"
#include "review/vault_run.h"
#include "review/vault_move.h"

namespace quillmere {
namespace {
std::vector<std::string> components_below(const std::string& path, const std::string& root) {
  std::vector<std::string> parts;
  std::size_t start = root == "/" ? 1 : root.size() + 1;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Open folders from the vault root down, each opened without following a symbolic link.
class FolderChain {
 public:
  ~FolderChain() {
    for (int fd : fds_) ::close(fd);
  }
  int open_root(const std::string& root) {
    return push(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  int open_child(const std::string& name) {
    return push(
        ::openat(fds_.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  int innermost() const { return fds_.back(); }
  // Removes each emptied folder, innermost first, stopping at the first that will not go. The
  // root (the first folder) is never removed.
  void remove_emptied(const std::vector<std::string>& folder_names) {
    for (std::size_t k = folder_names.size(); k > 0; --k) {
      if (::unlinkat(fds_[k - 1], folder_names[k - 1].c_str(), AT_REMOVEDIR) != 0) return;
    }
  }

 private:
  int push(int fd) {
    if (fd < 0) return errno;
    fds_.push_back(fd);
    return 0;
  }
  std::vector<int> fds_;
};

// Deletes the regular file at `resolved` (inside `vault_root`, both resolved), then the
// folders it leaves empty. Throws FileSystemError naming `resolved` when the file cannot be
// deleted; a folder that will not go stops the clean-up silently.
void delete_vault_file(const std::string& resolved, const std::string& vault_root) {
  std::vector<std::string> names = components_below(resolved, vault_root);
  const std::string file_name = names.back();
  names.pop_back();
  FolderChain chain;
  if (int error = chain.open_root(vault_root)) throw_os_error(error, vault_root);
  for (const std::string& name : names) {
    if (int error = chain.open_child(name)) throw_os_error(error, resolved);
  }
  struct stat info {};
  if (::fstatat(chain.innermost(), file_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    throw_os_error(errno, resolved);
  }
  if (!S_ISREG(info.st_mode)) throw_os_error(EISDIR, resolved);  // swapped since the test
  if (::unlinkat(chain.innermost(), file_name.c_str(), 0) != 0) throw_os_error(errno, resolved);
  chain.remove_emptied(names);
}

// The content digests of the Actuals a purge compares vault files with, each read once a run.
class ActualDigests {
 public:
  // The digest of the regular file at `path` now (symbolic links followed); nullopt when
  // nothing readable stands there.
  const std::optional<std::string>& of(const std::string& path) {
    auto known = known_.find(path);
    if (known != known_.end()) return known->second;
    return known_[path] = read_digest(path);
  }

 private:
  static std::optional<std::string> read_digest(const std::string& path) {
    try {
      const std::optional<struct stat> info = status_if_present(path);
      if (!info || !S_ISREG(info->st_mode)) return std::nullopt;
      return hash_file(path);  // never the digest cache: the file may be rewritten in place
    } catch (const Error&) {
      return std::nullopt;  // unreadable: it cannot vouch for the vault file's content
    }
  }
  std::map<std::string, std::optional<std::string>> known_;
};

// Whether the entry's Actual still holds the vault file's content, so that deleting the vault
// file leaves a copy: the entry's recorded digest, or, when the scan could not hash the file,
// the vault file's digest read now.
bool actual_still_holds(const Json& entry, const std::string& vault_file, ActualDigests& actuals) {
  const Json actual_path = entry_member_or_null(entry, "actual_path");
  if (!actual_path.is_string()) return false;
  // An Actual that leads to the vault file itself is no second copy.
  if (resolve_path(actual_path.get<std::string>()) == vault_file) return false;
  const std::optional<std::string>& kept = actuals.of(actual_path.get<std::string>());
  if (!kept) return false;
  const Json recorded = entry_member_or_null(entry, "sha256");
  if (recorded.is_string() && !recorded.get<std::string>().empty()) return recorded == *kept;
  try {
    return hash_file(vault_file) == *kept;
  } catch (const Error&) {
    return false;
  }
}

void purge_one(VaultRun& run, Json& entry, const std::string& vault_root, ActualDigests& actuals,
               std::vector<Json>& purged) {
  // Judged, and deleted, at its real location: a link out of the vault makes it "outside".
  const std::string resolved = resolve_path(moved_entry_text(entry, "vault_path"));
  if (!is_inside_resolved(resolved, vault_root)) {
    return run.skip(entry, "vault path is outside Quillmere Vault", "purge_skipped");
  }
  const std::optional<struct stat> info = status_if_present(resolved);
  if (!info) return run.skip(entry, "vault file is missing", "purge_skipped");
  if (!S_ISREG(info->st_mode)) {
    return run.skip(entry, "vault path is not a regular file", "purge_skipped");
  }
  if (!actual_still_holds(entry, resolved, actuals)) {
    return run.skip(entry, PURGE_ACTUAL_CHANGED_REASON, "purge_skipped");
  }
  // Named in the log before it goes: a crash between the deletion and its "purged_from_vault"
  // line must not leave a file deleted that neither the map nor the log records.
  run.log(PURGE_INTENT_ACTION, entry, PURGE_INTENT_RESULT);
  try {
    delete_vault_file(resolved, vault_root);
  } catch (const FileSystemError& error) {
    return run.skip(entry, std::string("purge failed: ") + error.what(), "purge_failed");
  }
  mark_entry_purged(entry, isoformat(now_local()));
  purged.push_back(entry);
  run.finish_entry(entry, "purged_from_vault", "permanently removed");
}
}  // namespace

Json to_json(const PurgeOutcome& outcome) {
  return run_outcome_json("purged", outcome.purged, outcome.skipped);
}

PurgeOutcome purge_moved_vault_files(const std::string& review_folder,
                                     const std::string& confirmation_phrase) {
  if (confirmation_phrase != PURGE_CONFIRMATION_PHRASE) {
    throw ValidationError(std::string("Type \"") + PURGE_CONFIRMATION_PHRASE +
                          "\" to permanently sweep Vault files.");
  }
  ReviewFolderLock lock(review_folder);
  Json map = load_restore_map_for_purge(review_folder);
  const ActionProgress progress(review_folder, "purge", moved_entry_count(map));
  const std::string vault_root = resolve_path(join_path(review_folder, VAULT_FOLDER));
  VaultRun run(review_folder, map, save_restore_map_for_purge, log_purge_action);
  PurgeOutcome outcome;
  ActualDigests actuals;
  run.for_each_moved_entry(
      [&](Json& entry) { purge_one(run, entry, vault_root, actuals, outcome.purged); });
  mark_groups_purged(review_folder, groups_whose_entries_all_have(map, ENTRY_PURGED));
  outcome.skipped = run.take_skipped();
  return outcome;
}

}  // namespace quillmere
