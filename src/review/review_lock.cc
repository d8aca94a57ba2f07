#include "review/review_lock.h"

#include <map>

#include "foundation/paths.h"

namespace quillmere {
namespace {
// One mutex per review folder ever acted on. Entries stay for the life of the process: a
// process sees a few hundred review folders at most, and a mutex that is never dropped can
// never be handed to one thread while another still waits on an older copy.
std::shared_ptr<std::recursive_mutex> mutex_for(const std::string& resolved_folder) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::shared_ptr<std::recursive_mutex>> registry;
  std::lock_guard lock(registry_mutex);
  auto& mutex = registry[resolved_folder];
  if (!mutex) mutex = std::make_shared<std::recursive_mutex>();
  return mutex;
}
}  // namespace

ReviewFolderLock::ReviewFolderLock(const std::string& review_folder)
    : mutex_(mutex_for(resolve_path(review_folder))), lock_(*mutex_) {}
}  // namespace quillmere
