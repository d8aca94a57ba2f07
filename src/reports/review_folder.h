// The folder tree that every scan owns: reports, the Actual index, the vault, the logs and the
// restore map. The tree is the authority for everything done with the scan's results.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace quillmere {
// The folders directly inside a review folder.
inline constexpr const char* REPORTS_FOLDER = "01_Reports";
inline constexpr const char* ACTUAL_FOLDER = "02_Actual";
inline constexpr const char* VAULT_FOLDER = "03_Quillmere_Vault";
inline constexpr const char* LOGS_FOLDER = "04_Logs";
inline constexpr const char* RESTORE_MAP_FOLDER = "05_Restore_Map";

// The vault's folders inside VAULT_FOLDER.
inline constexpr const char* VAULT_CONFIRMED_FOLDER = "confirmed_duplicates";
inline constexpr const char* VAULT_LIKELY_FOLDER = "likely_duplicates";
inline constexpr const char* VAULT_POSSIBLE_FOLDER = "possible_duplicates";  // kept empty

// The vault folder that files of a classification move into, or empty when it has none.
std::string vault_dir_for(const std::string& classification);

// The files of the review tree, each in the folder its comment names.
inline constexpr const char* SCAN_SUMMARY_FILE = "quillmere_scan_summary.json";  // 01_Reports
inline constexpr const char* SCAN_RECORDS_FILE = "quillmere_scan_records.json";  // 01_Reports
inline constexpr const char* REPORT_JSON_FILE = "quillmere_report.json";         // 01_Reports
inline constexpr const char* REPORT_CSV_FILE = "quillmere_report.csv";           // 01_Reports
inline constexpr const char* CLEANUP_CANDIDATES_CSV_FILE = "quillmere_cleanup_candidates.csv";
inline constexpr const char* REPORT_HTML_FILE = "quillmere_report.html";      // 01_Reports
inline constexpr const char* ACTUAL_INDEX_FILE = "actual_files_index.csv";    // 02_Actual
inline constexpr const char* SCAN_LOG_FILE = "scan_log.txt";                  // 04_Logs
inline constexpr const char* ERRORS_LOG_FILE = "errors_log.txt";              // 04_Logs
inline constexpr const char* ACTIONS_LOG_FILE = "actions_log.txt";            // 04_Logs
inline constexpr const char* RESTORE_MAP_FILE = "restore_map.json";           // 05_Restore_Map
inline constexpr const char* APPROVAL_STATE_FILE = "approval_state.json";     // the review folder
// Locked by whichever process acts on the folder; empty.
inline constexpr const char* REVIEW_LOCK_FILE = ".quillmere_review.lock";      // the review folder

// Paths inside the review folder `review_folder`; they touch nothing on disk.
std::string report_file_path(const std::string& review_folder);
std::string restore_map_path(const std::string& review_folder);
std::string approval_state_path(const std::string& review_folder);
std::string logs_folder_path(const std::string& review_folder);
std::string review_lock_path(const std::string& review_folder);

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
