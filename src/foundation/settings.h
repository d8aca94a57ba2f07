// The fixed settings of the whole system. Established once at start-up (before any thread
// starts) and read-only afterwards.
#pragma once
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillmere {
inline constexpr const char* APP_NAME = "Quillmere";
inline constexpr const char* TAGLINE = "Review first. Clean safely.";
inline constexpr const char* LOCAL_HOST = "127.0.0.1";
inline constexpr int DEFAULT_PORT = 8765;
inline constexpr const char* OUTPUT_PREFIX = "Quillmere_Review";
inline constexpr const char* PURGE_CONFIRMATION_PHRASE = "VCLOLDZLA NLNPI";

const std::set<std::string>& ignored_dir_names();
const std::set<std::string>& ignored_file_names();
const std::set<std::string>& ignored_office_temp_extensions();        // 18, lower case, no dot
const std::vector<std::string>& ignored_package_suffixes();           // ".photoslibrary", ".app"...
const std::vector<std::string>& folder_preference_names();            // Downloads ... Music

// Values that depend on the machine, taken once by establish_settings().
struct Settings {
  std::string project_root;  // resource root: holds templates/ and static/
  std::string template_dir;
  std::string static_dir;
  std::string home;  // HOME, else the password database
  std::vector<std::string> default_scan_folders;  // home/Downloads, home/Desktop
  std::vector<std::string> protected_roots;       // /System, /Library, /Applications, ~/Library, ~/.Trash
  // Where scans keep the digests of files they read (platform's cache folder); nullopt when
  // QUILLMERE_DIGEST_CACHE is "0".
  std::optional<std::string> digest_cache_folder;
  // Where the program keeps what it must not lose (platform's data folder): the registry of
  // review folders and the running instance's lock file.
  std::string data_folder;
};
// Reads the environment and the file system once; later calls return the same values.
const Settings& settings();
}  // namespace quillmere
