// A finished scan laid out on disk as the scan run leaves it: user files with real content, a
// review folder with every report file (written by the real report writer), and helpers that
// change the review folder the way the vault move and purge do.
#pragma once
#include <string>
#include <vector>

namespace quillmere {
struct ScanFixture {
  std::string scan_id = "2024-05-01_10-20-30";
  std::string review_folder;  // <parent>/Quillmere_Review_<scan_id>
};

// Writes the review folder under `parent` (the home folder, so that the scan store finds it)
// for groups of existing files, each listed Actual first, and cleanup candidates. Every file
// must exist: its size goes into the records.
ScanFixture write_scan(const std::string& parent,
                       const std::vector<std::vector<std::string>>& groups,
                       const std::vector<std::string>& cleanup_paths = {});

// Moves `path` into the vault's confirmed_duplicates folder (by rename) and appends the
// restore-map entry a vault move writes. Returns the vault path.
std::string move_to_vault(const ScanFixture& scan, const std::string& path,
                          const std::string& group_id = "group_001");
// Deletes the vault copy of `vault_path` and marks its entry purged, as the purge does.
void purge_from_vault(const ScanFixture& scan, const std::string& vault_path);
}  // namespace quillmere
