// The folder tree that every scan owns: reports, the Actual index, the vault, the logs and the
// restore map. The tree is the authority for everything done with the scan's results.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace quillmere {
struct ReviewFolders {
  std::string review_root;      // the review folder itself; holds approval_state.json
  std::string reports;          // 01_Reports
  std::string actual;           // 02_Actual
  std::string actual_aliases;   // 02_Actual/aliases_to_kept_files (kept empty)
  std::string vault;            // 03_Quillmere_Vault
  std::string vault_confirmed;  // 03_Quillmere_Vault/confirmed_duplicates
  std::string vault_likely;     // 03_Quillmere_Vault/likely_duplicates
  std::string vault_possible;   // 03_Quillmere_Vault/possible_duplicates (kept empty)
  std::string logs;             // 04_Logs
  std::string restore_map;      // 05_Restore_Map

  // The ten folders as (key, path) in creation order: review_root, reports, ... restore_map.
  std::vector<std::pair<std::string, std::string>> entries() const;
};

// The folder paths of the review folder `review_folder`; touches nothing on disk.
ReviewFolders review_folders_of(const std::string& review_folder);

// Creates the ten folders in order, each with its missing parents; folders that exist already
// are fine. Throws FileSystemError (for example, a file stands where a folder belongs).
ReviewFolders create_review_structure(const std::string& review_folder);

// Creates `parent` with its missing parents, then claims the first free name among `name`,
// `name_001` ... `name_999` in it by creating that folder, so two scans can never share one.
// Returns the created folder's path. Throws Error "Could not create a unique path near <path>"
// when all are taken, FileSystemError when a folder cannot be created for another reason.
std::string create_unique_review_folder(const std::string& parent, const std::string& name);
}  // namespace quillmere
