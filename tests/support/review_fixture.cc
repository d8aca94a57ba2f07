/*
 * Writes the files of a review folder from short group descriptions and reads the approval state
 * back. SetUp only decides the folder's path; nothing is put there until write_report runs. The
 * report is built in memory by report_json, which needs no folder, and write_report then saves it
 * beside a restore map and, if wanted, an approval state.
 */
#include "support/review_fixture.h"

#include "foundation/records.h"

namespace quillmere {
namespace {
// Nothing is looked up on disk, so the path need not exist. All records share one hash, as files
// of equal content would.
FileRecord record_at(const std::string& path, std::int64_t size) {
  FileRecord record;
  record.path = path;
  record.name = path.substr(path.rfind('/') + 1);
  record.normalized_name = record.name;
  record.extension = "jpg";
  record.size_bytes = size;
  record.created_at = "2024-05-01T10:00:00+02:00";
  record.modified_at = "2024-05-01T10:00:00+02:00";
  record.accessed_at = "2024-05-01T10:00:00+02:00";
  record.inode = 7;
  record.sha256 = std::string(64, 'a');
  return record;
}
}  // namespace

void ReviewFolderTest::SetUp() {
  // The base class goes first, because root() is used right after it.
  TempTreeTest::SetUp();
  folder_ = root() + "/Quillmere_Review_2024-05-01_10-20-30";
}

Json ReviewFolderTest::report_json(const std::vector<GroupSpec>& specs,
                                   const std::string& review_folder) {
  Json groups = Json::array();
  for (const GroupSpec& spec : specs) {
    DuplicateGroup group;
    group.group_id = spec.group_id;
    group.classification = spec.classification;
    // Any classification other than "confirmed_duplicate" gets 95.
    group.confidence = spec.classification == "confirmed_duplicate" ? 100 : 95;
    group.reason = "Same size and content.";
    group.recommended_action = "Review, then move the duplicates to the vault.";
    group.actual = record_at("/u/actual_" + spec.group_id, 10);
    // The Actual comes first among the candidates. A spec with two paths gives two duplicates and
    // three candidates; one with no paths gives just the Actual.
    group.candidates.push_back(group.actual);
    for (const std::string& path : spec.duplicate_paths) {
      group.duplicates.push_back(record_at(path, 10));
      group.candidates.push_back(group.duplicates.back());
    }
    groups.push_back(to_json(group));
  }
  Json report = Json::object();
  report["scan_id"] = "2024-05-01_10-20-30";
  report["phase"] = "full_local_review_flow";
  ScanSummary summary;
  summary.scan_id = "2024-05-01_10-20-30";
  summary.started_at = "2024-05-01T10:20:30+02:00";
  summary.completed_at = "2024-05-01T10:20:40+02:00";
  summary.scan_folders = {"/u"};
  summary.review_folder = review_folder;
  // Derived from the specs so that the summary agrees with the groups; summary fields not set here
  // keep their defaults.
  summary.duplicate_group_count = static_cast<std::int64_t>(specs.size());
  report["summary"] = to_json(summary);
  report["groups"] = std::move(groups);
  report["cleanup_candidates"] = Json::array();
  report["note"] = "Quillmere detects duplicate candidates locally.";
  return report;
}

void ReviewFolderTest::write_report(const std::vector<GroupSpec>& groups, bool with_initial_state) {
  for (const char* sub : {"02_Actual", "03_Quillmere_Vault", "04_Logs"}) make_dir(in_folder(sub));
  // Passes the real folder, so the summary names the place where the report lies, not the "/r"
  // default of report_json.
  write(in_folder("01_Reports/quillmere_report.json"), json_text(report_json(groups, folder_)));
  write(in_folder("05_Restore_Map/restore_map.json"),
        "{\n  \"scan_id\": \"2024-05-01_10-20-30\",\n  \"entries\": [],\n  \"note\": \"Entries are "
        "added only after approved duplicates are moved to the Quillmere Vault.\"\n}");
  // Without this file a test starts with no recorded decisions at all, which differs from a state
  // whose "groups" is empty.
  if (with_initial_state) {
    write(in_folder("approval_state.json"),
          "{\n  \"scan_id\": \"2024-05-01_10-20-30\",\n  \"updated_at\": "
          "\"2024-05-01T10:20:40+02:00\",\n  \"groups\": {},\n  \"note\": \"Approval decisions are "
          "stored here before any vault movement.\"\n}");
  }
}

// Reads the file anew on each call, so it shows what the code under test wrote last.
Json ReviewFolderTest::state_on_disk() const { return Json::parse(state_text()); }

std::string ReviewFolderTest::state_text() const { return read(in_folder("approval_state.json")); }
}  // namespace quillmere
