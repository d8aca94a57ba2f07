/*
 * Keeps a JSON list of review folders that several processes may extend. Registering is a read,
 * change and replace of the whole file under a lock, whereas listing only reads and takes no lock.
 * Both go through read_registry, which tells a missing file (an empty list) from one with the
 * wrong content (nullopt); registering sets the latter aside, and listing treats it as empty.
 */
#include "reports/review_registry.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "foundation/atomic_file.h"
#include "foundation/errors.h"
#include "foundation/file_cache.h"
#include "foundation/json_writer.h"
#include "foundation/paths.h"
#include "platform/file_locks.h"

namespace quillmere {
namespace {
// Gives nullopt only when the text as a whole is no registry: invalid JSON, not an object, or no
// "review_folders" array. A single malformed entry is skipped and the others are kept, but since
// registering writes back only what was parsed, a skipped entry is gone from the file after the
// next addition.
std::optional<std::vector<RegisteredReviewFolder>> parse_registry(const std::string& text) {
  Json registry;
  try {
    registry = parse_json(text);
  } catch (const ValidationError&) {
    return std::nullopt;
  }
  const auto list = registry.is_object() ? registry.find("review_folders") : registry.end();
  if (!registry.is_object() || list == registry.end() || !list->is_array()) return std::nullopt;
  std::vector<RegisteredReviewFolder> folders;
  for (const Json& entry : *list) {
    if (!entry.is_object()) continue;
    const auto scan_id = entry.find("scan_id");
    const auto review_folder = entry.find("review_folder");
    if (scan_id == entry.end() || !scan_id->is_string() || review_folder == entry.end() ||
        !review_folder->is_string()) {
      continue;
    }
    folders.push_back({scan_id->get<std::string>(), review_folder->get<std::string>()});
  }
  return folders;
}

// The registry as it stands: nullopt when the file holds something else; empty when missing.
std::optional<std::vector<RegisteredReviewFolder>> read_registry(const std::string& registry_file) {
  // A missing file must not give nullopt, or registering would try to rename a file that isn't
  // there.
  if (!anything_stands_at(registry_file)) return std::vector<RegisteredReviewFolder>{};
  return parse_registry(read_text_file(registry_file));
}

Json registry_json(const std::vector<RegisteredReviewFolder>& folders) {
  Json list = Json::array();
  for (const RegisteredReviewFolder& folder : folders) {
    Json entry = Json::object();
    // The members appear in the file in the order they are assigned here, which the registry test
    // compares as exact text.
    entry["scan_id"] = folder.scan_id;
    entry["review_folder"] = folder.review_folder;
    list.push_back(std::move(entry));
  }
  Json registry = Json::object();
  registry["review_folders"] = std::move(list);
  return registry;
}
}  // namespace

std::string review_registry_path(const std::string& data_folder) {
  return join_path(data_folder, REVIEW_REGISTRY_FILE);
}

void register_review_folder(const std::string& registry_file,
                            const RegisteredReviewFolder& folder) {
  const std::string data_folder = path_parent(registry_file);
  std::error_code error;
  // Has to come before the lock, because the lock file lies in this same folder.
  std::filesystem::create_directories(data_folder, error);
  if (error) throw_os_error(error.value(), data_folder);
  // Held from the read to the rename: a writer that read before another's rename would drop
  // that other's entry. A volume without locks still gets its entry, unguarded.
  const FileLock lock(join_path(data_folder, REGISTRY_LOCK_FILE), true);
  if (lock.state() == FileLock::State::failed) {
    throw_os_error(lock.error_number(), join_path(data_folder, REGISTRY_LOCK_FILE));
  }
  std::optional<std::vector<RegisteredReviewFolder>> folders = read_registry(registry_file);
  if (!folders) {
    // Moving the file away frees its name for the new registry and keeps the old content, for
    // example as review_folders.json.unreadable.
    const std::string aside = unique_path(registry_file + ".unreadable");
    if (std::rename(registry_file.c_str(), aside.c_str()) != 0) throw_os_error(errno, registry_file, aside);
    folders.emplace();
  }
  // Only the review folder decides, compared as exact text: with {"a", "/r"} listed, adding {"b",
  // "/r"} writes nothing and the id stays "a".
  for (const RegisteredReviewFolder& listed : *folders) {
    if (listed.review_folder == folder.review_folder) return;
  }
  folders->push_back(folder);
  write_json_file_atomically(registry_file, registry_json(*folders));
}

// Works without the lock because writers replace the file whole, so a reader gets either the old
// list or the new one.
std::vector<RegisteredReviewFolder> registered_review_folders(const std::string& registry_file) {
  try {
    return read_registry(registry_file).value_or(std::vector<RegisteredReviewFolder>{});
  } catch (const Error&) {
    return {};  // unreadable: as if none were registered; a writer sets it aside
  }
}
}  // namespace quillmere
