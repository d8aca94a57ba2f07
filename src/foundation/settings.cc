#include "foundation/settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/paths.h"
#include "platform/program_files.h"

namespace quillmere {
namespace {
// HOME, else the password database's entry for this user.
std::string home_folder() {
  try {
    return expand_user("~");
  } catch (const Error&) {
    return "/";  // no home at all: nothing sensible to scan by default, but start anyway
  }
}

// The directory that holds the running program, resolved; empty when it cannot be told.
std::string executable_dir() {
  const std::string program = executable_path();
  return program.empty() ? program : path_parent(program);
}

bool is_dir(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool holds_resources(const std::string& dir) {
  return !dir.empty() && is_dir(dir + "/templates") && is_dir(dir + "/static");
}

// Found from the program's own place, never from the working directory: beside the program,
// in an app bundle's Contents/Resources, in share/quillmere of an installed prefix
// (PREFIX/bin/quillmere), one level up (build/quillmere in the project), else the source tree
// the program was built from.
std::string resource_root() {
  const std::string program_dir = executable_dir();
  if (!program_dir.empty()) {
    const std::string parent = path_parent(program_dir);
    for (const std::string& candidate : {program_dir, join_path(parent, "Resources"),
                                         join_path(parent, "share/quillmere"), parent}) {
      if (holds_resources(candidate)) return candidate;
    }
  }
  return QUILLMERE_SOURCE_DIR;
}

Settings establish_settings() {
  Settings values;
  values.project_root = resource_root();
  values.template_dir = join_path(values.project_root, "templates");
  values.static_dir = join_path(values.project_root, "static");
  values.home = home_folder();
  values.default_scan_folders = {join_path(values.home, "Downloads"),
                                 join_path(values.home, "Desktop")};
  values.protected_roots = {"/System", "/Library", "/Applications",
                            join_path(values.home, "Library"), join_path(values.home, ".Trash")};
  const char* cache_switch = std::getenv("QUILLMERE_DIGEST_CACHE");
  if (!cache_switch || std::string_view(cache_switch) != "0") {
    values.digest_cache_folder = normalize_path_text(cache_folder(values.home));
  }
  values.data_folder = normalize_path_text(data_folder(values.home));
  return values;
}
}  // namespace

const std::set<std::string>& ignored_dir_names() {
  static const std::set<std::string> names = {".venv", "__pycache__", "Backups.backupdb",
                                              ".git", "venv", "node_modules"};
  return names;
}

const std::set<std::string>& ignored_file_names() {
  static const std::set<std::string> names = {".DS_Store", ".localized"};
  return names;
}

const std::set<std::string>& ignored_office_temp_extensions() {
  static const std::set<std::string> extensions = {
      "doc", "docx", "docm", "dotx", "dotm",                         // word processing
      "xls", "xlsx", "xlsm", "xlsb", "xltx", "xltm",                 // spreadsheets
      "ppt", "pptx", "pptm", "potx", "potm", "ppsx", "ppsm"};        // presentations
  return extensions;
}

const std::vector<std::string>& ignored_package_suffixes() {
  // Documents, libraries and disk images that the system shows as one file: a file moved out
  // of one would break it.
  static const std::vector<std::string> suffixes = {
      ".photoslibrary", ".app", ".rtfd", ".pages", ".numbers", ".key", ".logicx", ".band",
      ".fcpbundle", ".imovielibrary", ".sparsebundle", ".musiclibrary", ".tvlibrary",
      ".aplibrary", ".migratedphotolibrary", ".photolibrary"};
  return suffixes;
}

const std::vector<std::string>& folder_preference_names() {
  static const std::vector<std::string> names = {"Downloads", "Desktop", "Documents",
                                                 "Pictures",  "Movies",  "Music"};
  return names;
}

const Settings& settings() {
  static const Settings values = establish_settings();
  return values;
}
}  // namespace quillmere
