/*
 * Turns one review folder path into the paths of its fixed subfolders and files, and creates that
 * tree on disk. The path functions only join strings; review_folders_of builds the set of folders
 * that create_review_structure then walks through entries() to create. Claiming a new root is a
 * separate step: create_unique_review_folder makes the root and its parents but none of the
 * folders inside it.
 */
#include "reports/review_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "foundation/errors.h"
#include "foundation/paths.h"
#include "foundation/records.h"

namespace quillmere {
namespace {
// An existing directory leaves `error` clear, so repeating the call is harmless.
// create_directories returns false in that case, which must not be read as a failure.
void create_folder_with_parents(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw_os_error(error.value(), folder);
}

// `number` has to stay within 0 to 999 for a three-digit suffix: 7 gives "_007", which takes 5 of
// the 8 bytes with its terminator.
std::string numbered_name(const std::string& name, int number) {
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, "_%03d", number);
  return name + suffix;
}
}  // namespace

std::vector<std::pair<std::string, std::string>> ReviewFolders::entries() const {
  return {{"review_root", review_root},
          {"reports", reports},
          {"actual", actual},
          {"actual_aliases", actual_aliases},
          {"vault", vault},
          {"vault_confirmed", vault_confirmed},
          {"vault_likely", vault_likely},
          {"vault_possible", vault_possible},
          {"logs", logs},
          {"restore_map", restore_map}};
}

// Matches the text exactly. Anything else, possible duplicates included, gives an empty string,
// which a caller must test for before joining it to a path.
std::string vault_dir_for(const std::string& classification) {
  if (classification == CONFIRMED) return VAULT_CONFIRMED_FOLDER;
  if (classification == VERY_LIKELY) return VAULT_LIKELY_FOLDER;
  return {};
}

std::string report_file_path(const std::string& review_folder) {
  return join_path(join_path(review_folder, REPORTS_FOLDER), REPORT_JSON_FILE);
}

std::string restore_map_path(const std::string& review_folder) {
  return join_path(join_path(review_folder, RESTORE_MAP_FOLDER), RESTORE_MAP_FILE);
}

std::string approval_state_path(const std::string& review_folder) {
  return join_path(review_folder, APPROVAL_STATE_FILE);
}

std::string review_lock_path(const std::string& review_folder) {
  return join_path(review_folder, REVIEW_LOCK_FILE);
}

std::string logs_folder_path(const std::string& review_folder) {
  return join_path(review_folder, LOGS_FOLDER);
}

ReviewFolders review_folders_of(const std::string& review_folder) {
  ReviewFolders folders;
  folders.review_root = review_folder;
  folders.reports = join_path(review_folder, REPORTS_FOLDER);
  folders.actual = join_path(review_folder, ACTUAL_FOLDER);
  folders.actual_aliases = join_path(folders.actual, "aliases_to_kept_files");
  folders.vault = join_path(review_folder, VAULT_FOLDER);
  folders.vault_confirmed = join_path(folders.vault, VAULT_CONFIRMED_FOLDER);
  folders.vault_likely = join_path(folders.vault, VAULT_LIKELY_FOLDER);
  folders.vault_possible = join_path(folders.vault, VAULT_POSSIBLE_FOLDER);
  folders.logs = logs_folder_path(review_folder);
  folders.restore_map = join_path(review_folder, RESTORE_MAP_FOLDER);
  return folders;
}

ReviewFolders create_review_structure(const std::string& review_folder) {
  ReviewFolders folders = review_folders_of(review_folder);
  // The first failure throws out of the loop and leaves the folders made so far in place.
  for (const auto& [key, folder] : folders.entries()) create_folder_with_parents(folder);
  return folders;
}

std::string create_unique_review_folder(const std::string& parent, const std::string& name) {
  create_folder_with_parents(parent);
  const std::string first = join_path(parent, name);
  // 0 stands for the plain name, so up to 1000 candidates are tried: `name`, then `name_001` to
  // `name_999`.
  for (int number = 0; number <= 999; ++number) {
    const std::string candidate = number == 0 ? first : join_path(parent, numbered_name(name, number));
    // mkdir either creates the folder for this scan alone or fails because the name is taken
    // (by a folder, a file or a link); there is no moment between the test and the claim.
    if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
    // Only a taken name moves the search on; any other error, such as a missing permission, ends
    // it at once.
    if (errno != EEXIST) throw_os_error(errno, candidate);
  }
  throw Error("Could not create a unique path near " + first);
}
}  // namespace quillmere
