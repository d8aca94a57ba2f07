/*
 * Lays out a finished scan from files that already exist, then alters it as later actions would.
 * write_scan has to come first: it creates the review folder and has the report files written, and
 * the two vault helpers read, change and rewrite the restore map in that folder. Records take size
 * and inode from the disk, while every time in them is one constant.
 */
#include "support/scan_fixture.h"

#include <sys/stat.h>
#include "support/file_contents.h"
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include "foundation/json_writer.h"
#include "foundation/paths.h"
#include "foundation/records.h"
#include "foundation/settings.h"
#include "reports/report_files.h"
#include "reports/review_folder.h"

namespace quillmere {
namespace {
// Used for every timestamp, so the recorded times do not match the files' own modification times.
constexpr const char* TIME = "2024-05-01T10:20:30+02:00";

// Follows symbolic links, as stat does, and throws for a missing file, so a mistyped path fails at
// once. No hash is computed.
FileRecord record_of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw std::runtime_error("no such file: " + path);
  FileRecord record;
  record.path = path;
  record.name = path_name(path);
  record.normalized_name = record.name;
  const std::string suffix = path_suffix(record.name);
  // Drops the leading dot, so ".jpg" is stored as "jpg"; a name without a suffix gets the
  // bracketed text.
  record.extension = suffix.empty() ? "[no extension]" : suffix.substr(1);
  record.size_bytes = status.st_size;
  record.created_at = record.modified_at = record.accessed_at = TIME;
  record.inode = status.st_ino;
  return record;
}

std::string map_path(const ScanFixture& scan) {
  return restore_map_path(scan.review_folder);
}
}  // namespace

ScanFixture write_scan(const std::string& parent,
                       const std::vector<std::vector<std::string>>& groups,
                       const std::vector<std::string>& cleanup_paths) {
  ScanFixture scan;
  scan.review_folder = join_path(parent, std::string(OUTPUT_PREFIX) + "_" + scan.scan_id);
  const ReviewFolders folders = create_review_structure(scan.review_folder);
  ScanResult result;
  ScanSummary& summary = result.summary;
  summary.scan_id = scan.scan_id;
  summary.started_at = summary.completed_at = TIME;
  summary.scan_folders = {parent};
  summary.review_folder = scan.review_folder;
  int number = 0;
  for (const auto& paths : groups) {
    DuplicateGroup group;
    char id[32];
    // Pads to at least three digits: the first group is "group_001", and a thousandth would be
    // "group_1000", still well within the 32 bytes.
    std::snprintf(id, sizeof id, "group_%03d", ++number);
    group.group_id = id;
    group.classification = CONFIRMED;
    group.confidence = 100;
    // at(0) throws on an empty group, since each group needs an Actual. A group of one path has no
    // duplicates.
    group.actual = record_of(paths.at(0));
    for (std::size_t i = 1; i < paths.size(); ++i) group.duplicates.push_back(record_of(paths[i]));
    group.candidates = group.duplicates;
    group.candidates.push_back(group.actual);
    result.groups.push_back(group);
  }
  // Starts the count again, so the first cleanup candidate is "cleanup_001" however many groups
  // there are.
  number = 0;
  for (const std::string& path : cleanup_paths) {
    CleanupCandidate candidate;
    char id[32];
    std::snprintf(id, sizeof id, "cleanup_%03d", ++number);
    candidate.candidate_id = id;
    candidate.classification = OFFICE_TEMP_LOCK_FILE;
    candidate.confidence = 95;
    candidate.record = record_of(path);
    result.cleanup_candidates.push_back(candidate);
  }
  summary.duplicate_group_count = static_cast<std::int64_t>(result.groups.size());
  // Equal to the total because every group above is classified as CONFIRMED.
  summary.confirmed_duplicate_groups = summary.duplicate_group_count;
  summary.cleanup_candidate_count = static_cast<std::int64_t>(result.cleanup_candidates.size());
  // Must be set before the files are written, as the summary is handed to the writer.
  // `result.records` is handed over empty.
  summary.report_paths = report_paths_of(folders);
  write_report_files(summary, result.records, result.groups, result.cleanup_candidates, folders);
  return scan;
}

std::string move_to_vault(const ScanFixture& scan, const std::string& path,
                          const std::string& group_id) {
  // `path` must be absolute, since its leading slash joins the two parts: "/home/u/a.jpg" ends up
  // as ".../confirmed_duplicates/home/u/a.jpg".
  const std::string vault_path =
      scan.review_folder + "/03_Quillmere_Vault/confirmed_duplicates" + path;
  std::filesystem::create_directories(path_parent(vault_path));
  // Taken before the rename, because afterwards there is no file at `path` to stat.
  const FileRecord record = record_of(path);
  // A rename cannot cross file systems, so the file and the review folder must be on the same one;
  // otherwise this throws.
  std::filesystem::rename(path, vault_path);
  Json map = Json::parse(read_file(map_path(scan)));
  map["entries"].push_back(Json{{"group_id", group_id},
                                {"classification", CONFIRMED},
                                {"confidence", 100},
                                {"original_path", path},
                                {"vault_path", vault_path},
                                {"actual_path", "/elsewhere/actual"},
                                {"size_bytes", record.size_bytes},
                                {"sha256", nullptr},
                                {"modified_at_at_scan", TIME},
                                {"moved_at", TIME},
                                {"restored_at", nullptr},
                                {"status", "moved"}});
  write_file(map_path(scan), json_text(map));
  return vault_path;
}

void purge_from_vault(const ScanFixture& scan, const std::string& vault_path) {
  // A copy that is already gone is no error here; the entry is marked all the same.
  std::filesystem::remove(vault_path);
  Json map = Json::parse(read_file(map_path(scan)));
  for (Json& entry : map["entries"]) {
    // Each entry with this vault path is marked. If none matches, the map is written back with its
    // entries unchanged.
    if (entry["vault_path"] != vault_path) continue;
    entry["status"] = "purged";
    entry["purged_at"] = TIME;
  }
  write_file(map_path(scan), json_text(map));
}
}  // namespace quillmere
