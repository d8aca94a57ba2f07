/*
 * Builds a review folder around real user files and reads back what the vault actions left in it.
 * report_of() takes metadata and digests from the files, and write_review_folder() puts that
 * report beside an empty restore map and an empty approval state. make_group() runs the whole
 * chain, beginning with the user files. The readers parse the files anew at each call, so they
 * show the state after the latest action.
 */
#include "support/vault_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "detection/file_digest.h"
#include "foundation/records.h"
#include "platform/file_status.h"
#include "scanning/file_metadata.h"

namespace quillmere {
void VaultTest::SetUp() {
  // Must come first, because path() needs the temporary folder. The review folder is only named
  // here; write_review_folder() creates it.
  TempTreeTest::SetUp();
  folder_ = path("review/Quillmere_Review_2024-05-01_10-20-30");
}

Json VaultTest::report_of(const std::vector<FixtureGroup>& groups) {
  // Reads the file as it is now; a file changed after this call no longer matches the report.
  auto record_of = [&](const std::string& relative) {
    FileRecord record = collect_file_metadata(path(relative));
    record.sha256 = hash_file(record.path);
    return record;
  };
  Json json_groups = Json::array();
  for (const FixtureGroup& spec : groups) {
    DuplicateGroup group;
    group.group_id = spec.group_id;
    group.classification = spec.classification.empty() ? CONFIRMED : spec.classification;
    // An empty classification becomes CONFIRMED with confidence 100; other classifications get 95.
    group.confidence = group.classification == CONFIRMED ? 100 : 95;
    group.reason = "Same size and content.";
    group.recommended_action = "Keep the Actual file; move the duplicates to the vault.";
    group.actual = record_of(spec.actual);
    // The actual file is also the first candidate. An actual a with duplicates b and c gives the
    // candidates a, b, c.
    group.candidates.push_back(group.actual);
    for (const std::string& duplicate : spec.duplicates) {
      group.duplicates.push_back(record_of(duplicate));
      group.candidates.push_back(group.duplicates.back());
    }
    json_groups.push_back(to_json(group));
  }
  Json report = Json::object();
  report["scan_id"] = "2024-05-01_10-20-30";
  report["summary"] = Json::object();
  report["groups"] = std::move(json_groups);
  report["cleanup_candidates"] = Json::array();
  return report;
}

void VaultTest::write_review_folder(const Json& report) {
  // 01_Reports and 05_Restore_Map are not listed because write() creates them as parents of their
  // files. folder_ is absolute, so make_dir() and write() use it as given.
  for (const char* sub : {"02_Actual", "03_Quillmere_Vault", "04_Logs"}) {
    make_dir(folder_ + "/" + sub);
  }
  write(folder_ + "/01_Reports/quillmere_report.json", json_text(report));
  write(map_path(), json_text(Json{{"scan_id", "2024-05-01_10-20-30"},
                                   {"entries", Json::array()},
                                   {"note",
                                    "Entries are added only after approved duplicates are moved to "
                                    "the Quillmere Vault."}}));
  write(folder_ + "/approval_state.json",
        json_text(Json{{"scan_id", "2024-05-01_10-20-30"},
                       {"updated_at", "2024-05-01T10:20:40+02:00"},
                       {"groups", Json::object()},
                       {"note", "Approval decisions are stored here before any vault movement."}}));
}

void VaultTest::make_group(const std::string& group_id, const std::string& actual,
                           const std::vector<std::string>& duplicates) {
  // The files come before the report, since report_of() reads them. Equal bytes give them the same
  // size and digest, as a confirmed group claims.
  write(actual, "same content");
  for (const std::string& duplicate : duplicates) write(duplicate, "same content");
  // The empty classification selects CONFIRMED. Another call on the same folder replaces the
  // report with its own single group and resets the map and the state.
  write_groups({{group_id, "", actual, duplicates}});
}

std::string VaultTest::vault_path_of(const std::string& user_path,
                                     const std::string& vault_dir) const {
  // `user_path` begins with a slash, so no separator is added: /home/u/a.txt becomes
  // .../confirmed_duplicates/home/u/a.txt.
  return folder_ + "/03_Quillmere_Vault/" + vault_dir + user_path;
}

std::string VaultTest::map_path() const { return folder_ + "/05_Restore_Map/restore_map.json"; }

Json VaultTest::map_on_disk() const { return Json::parse(read(map_path())); }

Json VaultTest::state_on_disk() const {
  return Json::parse(read(folder_ + "/approval_state.json"));
}

Json VaultTest::group_state(const std::string& group_id) const {
  // Kept in a local because `entry` points into it.
  const Json state = state_on_disk();
  auto entry = state["groups"].find(group_id);
  return entry == state["groups"].end() ? Json() : *entry;
}

std::vector<std::string> VaultTest::log_lines() const {
  std::vector<std::string> lines;
  std::ifstream in(folder_ + "/04_Logs/actions_log.txt");
  std::string line;
  while (std::getline(in, line)) {
    // The text up to the first blank is the time and is cut off; a line without a blank stays
    // whole. A missing log gives an empty list.
    const auto blank = line.find(' ');
    lines.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
  }
  return lines;
}

void set_modified(const std::string& path, double seconds_since_epoch) {
  // floor keeps the nanoseconds from being negative: 12.25 becomes 12 s and 250000000 ns, and -0.5
  // becomes -1 s and 500000000 ns.
  const double whole = std::floor(seconds_since_epoch);
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(whole);
  times[1].tv_nsec = static_cast<long>(std::llround((seconds_since_epoch - whole) * 1e9));
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

double modified_of(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  // Near 1.7e9 seconds neighbouring doubles are about 2.4e-7 apart, so single nanoseconds do not
  // survive the conversion.
  return seconds_of(modified_time(info));
}
}  // namespace quillmere
