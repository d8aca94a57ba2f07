#include "review/review_lock.h"

#include <cerrno>
#include <iostream>
#include <map>
#include <optional>

#include "foundation/errors.h"
#include "foundation/paths.h"
#include "platform/file_locks.h"
#include "reports/review_folder.h"

namespace quillmere {
struct ReviewFolderLock::Holds {
  std::recursive_mutex mutex;
  // Guarded by `mutex`: how deep its holder has taken it, and the file lock the outermost hold
  // took. A file lock is taken once per process: a second open of the file in this process
  // would wait on the first.
  int depth = 0;
  std::optional<FileLock> file;
  bool warned = false;  // the fallback was said for this folder
};

namespace {
// One entry per review folder ever acted on. Entries stay for the life of the process: a
// process sees a few hundred review folders at most, and a mutex that is never dropped can
// never be handed to one thread while another still waits on an older copy.
std::shared_ptr<ReviewFolderLock::Holds> holds_for(const std::string& resolved_folder) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::shared_ptr<ReviewFolderLock::Holds>> registry;
  std::lock_guard lock(registry_mutex);
  auto& holds = registry[resolved_folder];
  if (!holds) holds = std::make_shared<ReviewFolderLock::Holds>();
  return holds;
}

void take_file_lock(const std::string& folder, ReviewFolderLock::Holds& holds) {
  FileLock file(review_lock_path(folder), true);
  if (file.held()) {
    holds.file.emplace(std::move(file));
    return;
  }
  // A folder that is gone has nothing to guard; the action itself says what is missing.
  if (file.state() == FileLock::State::failed && file.error_number() == ENOENT) return;
  if (holds.warned) return;
  holds.warned = true;
  const std::string reason = file.state() == FileLock::State::unsupported
                                 ? "its volume keeps no file locks"
                                 : os_error_text(file.error_number(), review_lock_path(folder));
  std::cerr << "Other processes are not kept out of " << folder
            << " while Quillmere acts on it: " << reason << "." << std::endl;
}
}  // namespace

ReviewFolderLock::ReviewFolderLock(const std::string& review_folder) {
  const std::string resolved = resolve_path(review_folder);
  holds_ = holds_for(resolved);
  lock_ = std::unique_lock(holds_->mutex);
  if (holds_->depth == 0) take_file_lock(resolved, *holds_);
  ++holds_->depth;
}

ReviewFolderLock::~ReviewFolderLock() {
  if (--holds_->depth == 0) holds_->file.reset();  // before the mutex lets the next thread in
}
}  // namespace quillmere
