// A review folder laid out by hand in a temporary folder: the report with groups of given
// classifications and duplicate paths, the initial approval state and restore map as a scan
// leaves them, and readers of what the review actions wrote back.
#pragma once
#include <string>
#include <vector>
#include "foundation/json_writer.h"
#include "support/temp_tree.h"

namespace quillmere {
struct GroupSpec {
  std::string group_id;
  std::string classification;
  std::vector<std::string> duplicate_paths;  // the Actual is "/u/actual_" + group_id
};

class ReviewFolderTest : public TempTreeTest {
 protected:
  void SetUp() override;
  // The review folder: root() + "/Quillmere_Review_2024-05-01_10-20-30".
  const std::string& folder() const { return folder_; }
  // Writes 01_Reports/quillmere_report.json with these groups (scan id 2024-05-01_10-20-30),
  // creates the folder tree, and writes the scan's initial restore map; the approval state only
  // when `with_initial_state`.
  void write_report(const std::vector<GroupSpec>& groups, bool with_initial_state = true);
  // The report object that write_report writes, for tests of code that takes one; its summary
  // names `review_folder` as the scan's folder.
  static Json report_json(const std::vector<GroupSpec>& groups, const std::string& review_folder = "/r");
  Json state_on_disk() const;        // approval_state.json parsed
  std::string state_text() const;    // its bytes
  std::string in_folder(const std::string& relative) const { return folder_ + "/" + relative; }

 private:
  std::string folder_;
};
}  // namespace quillmere
