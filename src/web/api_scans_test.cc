/*
 * Checks the dashboard payload without a server or a scan store. Each case hands write_dashboard a
 * summary in JSON form, or null, collects the written text in a string and parses it back. One
 * test starts from a filled ScanSummary, the other from hand-written JSON with missing and wrongly
 * typed figures.
 */
#include "web/api_scans.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {
Json dashboard(const Json* latest) {
  StringSink sink;
  JsonWriter writer(sink);
  write_dashboard(writer, latest);
  return Json::parse(sink.text());
}

TEST(DashboardTest, FiguresComeFromTheLatestSummary) {
  ScanSummary summary;
  summary.scan_id = "2024-05-01_10-20-30";
  summary.total_files = 40;
  summary.confirmed_duplicate_groups = 3;
  summary.likely_duplicate_groups = 2;
  summary.duplicate_group_count = 5;
  summary.cleanup_candidate_count = summary.office_temp_lock_count = 1;
  summary.cleanup_candidate_bytes = 162;
  summary.hashed_file_count = 12;
  summary.estimated_vault_bytes = 1536;
  // Ten extensions compete for eight places: jpg must come before pdf at 3 each although it is
  // listed later, and of the seven with count 1 only a to e fit, so f and g drop out.
  summary.files_by_extension = {{"pdf", 3}, {"jpg", 3}, {"txt", 9}, {"a", 1}, {"b", 1},
                                {"c", 1},   {"d", 1},   {"e", 1},   {"f", 1}, {"g", 1}};
  const Json stored = to_json(summary);
  const Json payload = dashboard(&stored);
  EXPECT_EQ(payload.at("latest_scan"), to_json(summary));
  // Comparing dumped text pins the order of the members as well as their values; 1536 / 1024 gives
  // the 1.5 KB.
  EXPECT_EQ(payload.at("totals").dump(),
            R"({"total_files":40,"confirmed_duplicate_groups":3,"likely_duplicate_groups":2,)"
            R"("possible_duplicate_groups":0,"name_collision_groups":0,"duplicate_group_count":5,)"
            R"("cleanup_candidate_count":1,"office_temp_lock_count":1,"cleanup_candidate_bytes":162,)"
            R"("hashed_file_count":12,"estimated_vault_bytes":1536,"estimated_vault_size":"1.5 KB"})");
  // Eight at most: by count, then by extension text.
  EXPECT_EQ(payload.at("extensions").dump(),
            R"([{"extension":"txt","count":9},{"extension":"jpg","count":3},)"
            R"({"extension":"pdf","count":3},{"extension":"a","count":1},{"extension":"b","count":1},)"
            R"({"extension":"c","count":1},{"extension":"d","count":1},{"extension":"e","count":1}])");
}

// A summary loaded from a report is counted as it stands: a figure it lacks, or holds no number
// for, counts 0.
TEST(DashboardTest, AFigureTheSummaryLacksCountsZero) {
  // 7.9 is cut to 7, not rounded. The text "12" counts 0 despite its digits, and jpg, whose count
  // is text, is left out instead of being listed with 0.
  const Json stored = Json::parse(
      R"({"scan_id": "x", "review_folder": "/r", "total_files": 7.9, "hashed_file_count": "12", )"
      R"("files_by_extension": {"pdf": 2, "jpg": "3"}, "added_by_hand": true})");
  const Json payload = dashboard(&stored);
  // The summary is passed through whole, including members the dashboard does not know.
  EXPECT_EQ(payload.at("latest_scan"), stored);
  EXPECT_EQ(payload.at("totals").at("total_files"), 7);
  EXPECT_EQ(payload.at("totals").at("hashed_file_count"), 0);
  EXPECT_EQ(payload.at("totals").at("confirmed_duplicate_groups"), 0);
  EXPECT_EQ(payload.at("totals").at("estimated_vault_size"), "0 B");
  EXPECT_EQ(payload.at("extensions").dump(), R"([{"extension":"pdf","count":2}])");
  const Json none = dashboard(nullptr);
  EXPECT_TRUE(none.at("latest_scan").is_null());
  EXPECT_EQ(none.at("totals").at("total_files"), 0);
}
}  // namespace
}  // namespace quillmere
