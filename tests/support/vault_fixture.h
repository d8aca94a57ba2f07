// A review folder over real user files in a temporary folder, for the tests of the vault move,
// restore and purge: the report is written as a scan would write it now (each file's real
// metadata and digest), and the readers below show what the actions left on disk.
#pragma once
#include <string>
#include <vector>

#include "foundation/json_writer.h"
#include "support/temp_tree.h"

namespace quillmere {
struct FixtureGroup {
  std::string group_id;
  std::string classification;  // "confirmed_duplicate" when empty
  std::string actual;          // paths relative to the temporary folder, or absolute
  std::vector<std::string> duplicates;
};

class VaultTest : public TempTreeTest {
 protected:
  void SetUp() override;

  // root()/review/Quillmere_Review_2024-05-01_10-20-30
  const std::string& folder() const { return folder_; }
  // The report of these groups as a scan would write it now; the files must exist.
  Json report_of(const std::vector<FixtureGroup>& groups);
  // Writes the review folder tree, the report, and the scan's initial restore map and approval
  // state.
  void write_review_folder(const Json& report);
  void write_groups(const std::vector<FixtureGroup>& groups) {
    write_review_folder(report_of(groups));
  }
  // Writes the files (content "same content") and the review folder of one confirmed group.
  void make_group(const std::string& group_id, const std::string& actual,
                  const std::vector<std::string>& duplicates);

  // Where the vault move puts `user_path` (absolute) for the given vault folder.
  std::string vault_path_of(const std::string& user_path,
                            const std::string& vault_dir = "confirmed_duplicates") const;

  Json map_on_disk() const;
  Json state_on_disk() const;
  Json group_state(const std::string& group_id) const;  // the group's entry, or null
  std::vector<std::string> log_lines() const;           // actions_log.txt, without times
  std::string map_path() const;

 private:
  std::string folder_;
};

// Sets a file's modification time, keeping its access time.
void set_modified(const std::string& path, double seconds_since_epoch);
double modified_of(const std::string& path);
}  // namespace quillmere
