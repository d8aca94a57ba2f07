// The review action routes of the real program on a review folder laid out in its home folder.
#include <filesystem>
#include <regex>
#include <thread>
#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/review_fixture.h"
#include "support/server_process.h"

namespace quillmere {
namespace {
const std::string SCAN = "/api/scan/2024-05-01_10-20-30";

class ReviewActionsTest : public ReviewFolderTest {
 protected:
  // Three groups, then the program with the test's folder as its home, where it finds the scan.
  void SetUp() override {
    // The base class goes first, the report is written next, and the program starts last, so that
    // it finds the scan complete. The groups cover three cases: one that approve-confirmed takes,
    // one approved only when named, and one whose approval is refused.
    ReviewFolderTest::SetUp();
    write_report({{"group_001", "confirmed_duplicate", {"/u/a copy.jpg"}},
                  {"group_002", "very_likely_duplicate", {"/u/zo\xc3\xab.jpg"}},
                  {"group_003", "name_collision", {"/u/c.jpg"}}});
    server_.emplace(EnvironmentChanges{{"HOME", root()}});
  }
  int port() const { return server_->port(); }
  HttpAnswer post(const std::string& action, const std::string& body) {
    return http_post(port(), SCAN + "/" + action, body);
  }

  std::optional<ServerProcess> server_;
};

// Replaces times such as 2024-05-01T10:20:30+02:00 by a fixed word. The pattern allows neither
// fractions of a second nor a Z in place of the offset, so a change of format shows up as a
// difference.
std::string times_removed(const std::string& text) {
  return std::regex_replace(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"), "<time>");
}
}  // namespace

TEST_F(ReviewActionsTest, ApprovingTrimsTheIdAndAnswersTheSummaryOnDisk) {
  const HttpAnswer answer = post("approve-group", R"({"group_id": " group_002 "})");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.header("Content-Type"), "application/json; charset=utf-8");
  // Compared as text and not as parsed JSON, so the indentation, the order of the members and the
  // escape for ë are checked too.
  EXPECT_EQ(times_removed(answer.body),
            "{\n"
            "  \"state\": {\n"
            "    \"scan_id\": \"2024-05-01_10-20-30\",\n"
            "    \"updated_at\": \"<time>\",\n"
            "    \"groups\": {\n"
            "      \"group_002\": {\n"
            "        \"status\": \"approved\",\n"
            "        \"approved_at\": \"<time>\",\n"
            "        \"approved_duplicate_paths\": [\n"
            "          \"/u/zo\\u00eb.jpg\"\n"
            "        ],\n"
            "        \"classification\": \"very_likely_duplicate\",\n"
            "        \"confidence\": 95\n"
            "      }\n"
            "    },\n"
            "    \"note\": \"Approval decisions are stored here before any vault movement.\"\n"
            "  },\n"
            "  \"counts\": {\n"
            "    \"approved_groups\": 1,\n"
            "    \"ignored_groups\": 0,\n"
            "    \"moved_groups\": 0,\n"
            "    \"purged_groups\": 0,\n"
            "    \"restored_groups\": 0,\n"
            "    \"approved_files\": 1,\n"
            "    \"recovered_bytes\": 0,\n"
            "    \"cleaned_bytes\": 0,\n"
            "    \"recovered_files\": 0,\n"
            "    \"cleaned_files\": 0\n"
            "  }\n"
            "}");
  // The answer equals the stored file, and the GET below gives the same bytes with the times left
  // in: reading the summary does not touch updated_at.
  EXPECT_EQ(answer.json()["state"], state_on_disk());
  const HttpAnswer summary = http_get(port(), SCAN + "/approvals");
  EXPECT_EQ(summary.status, 200);
  EXPECT_EQ(summary.body, answer.body);
}

TEST_F(ReviewActionsTest, ListsAndAllConfirmedAreDecidedTogether) {
  // The blank entry is skipped and not refused, because the list still holds real ids. A name
  // collision may be ignored, although approving it is refused.
  EXPECT_EQ(post("ignore-groups", R"({"group_ids": ["group_003", " ", "group_002"]})").status, 200);
  // Takes just group_001, the one confirmed duplicate; the earlier decision on group_002 stays.
  const HttpAnswer answer = post("approve-confirmed", "");  // no body at all counts as {}
  ASSERT_EQ(answer.status, 200) << answer.body;
  const Json counts = answer.json()["counts"];
  EXPECT_EQ(counts["approved_groups"], 1);
  EXPECT_EQ(counts["ignored_groups"], 2);
  const Json state = state_on_disk();
  std::vector<std::string> order;
  for (const auto& [group_id, entry] : state["groups"].items()) order.push_back(group_id + "=" + entry["status"].get<std::string>());
  // Groups stand in the state in the order they were decided: the ignored list as it was sent,
  // then the approval. Sorting by id would put group_001 first.
  EXPECT_EQ(order, (std::vector<std::string>{"group_003=ignored", "group_002=ignored", "group_001=approved"}));
  // A fifth piece after the action name is ignored.
  EXPECT_EQ(http_post(port(), SCAN + "/ignore-group/extra", R"({"group_id": "group_001"})").status, 200);
  // A later decision replaces the earlier one, here approved by ignored.
  EXPECT_EQ(state_on_disk()["groups"]["group_001"]["status"], "ignored");
}

TEST_F(ReviewActionsTest, RefusalsAreAnsweredAndChangeNothing) {
  const std::string before = state_text();
  struct Case { const char* action; const char* body; int status; const char* answer; };
  // A list with one bad id is refused whole, so group_001 is not approved beside an unknown group
  // or a name collision. The body is parsed before the action name is looked up: move-everything
  // gets 400 with a broken body and 404 with {}. Action names are case-sensitive, and a null id is
  // a wrong type, not an absent one.
  const Case cases[] = {
      {"approve-group", "{}", 400, R"({"error":"invalid_request","message":"group_id is required."})"},
      {"approve-group", R"({"group_id": " \t "})", 400, R"({"error":"invalid_request","message":"group_id is required."})"},
      {"ignore-group", R"({"group_id": 1})", 400, R"({"error":"invalid_request","message":"group_id must be a text."})"},
      {"approve-group", R"({"group_id": null})", 400, R"({"error":"invalid_request","message":"group_id must be a text."})"},
      {"approve-groups", R"({"group_ids": "group_001"})", 400, R"({"error":"invalid_request","message":"group_ids must be a list."})"},
      {"approve-groups", R"({"group_ids": ["", "  "]})", 400, R"({"error":"invalid_request","message":"At least one group_id is required."})"},
      {"ignore-groups", "{}", 400, R"({"error":"invalid_request","message":"At least one group_id is required."})"},
      {"approve-groups", R"({"group_ids": ["group_001", 7]})", 400, R"({"error":"invalid_request","message":"Every element of group_ids must be a text."})"},
      {"approve-group", R"({"group_id": "group_404"})", 400, R"({"error":"invalid_request","message":"Unknown group_id: group_404"})"},
      {"approve-groups", R"({"group_ids": ["group_001", "group_002", "group_404"]})", 400, R"({"error":"invalid_request","message":"Unknown group_id: group_404"})"},
      {"approve-groups", R"({"group_ids": ["group_001", "group_003"]})", 400, R"({"error":"invalid_request","message":"Name-collision groups are report-only and cannot be approved."})"},
      {"approve-group", "[]", 400, R"({"error":"invalid_request","message":"JSON request body must be an object."})"},
      {"approve-confirmed", "{", 400, R"({"error":"invalid_request","message":"Invalid JSON request body."})"},
      {"move-everything", "{", 400, R"({"error":"invalid_request","message":"Invalid JSON request body."})"},
      {"move-everything", "{}", 404, R"({"error":"Unknown scan action."})"},
      {"Approve-Group", R"({"group_id": "group_001"})", 404, R"({"error":"Unknown scan action."})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.body);
    const HttpAnswer answer = post(c.action, c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.json().dump(), c.answer);
  }
  // Byte for byte, so not even updated_at may have changed after the refusals.
  EXPECT_EQ(state_text(), before);

  // The body is broken as well, but the unknown scan is what gets reported: the scan is looked up
  // before the body is parsed.
  const HttpAnswer unknown_scan = http_post(port(), "/api/scan/2024-01-01_00-00-00/approve-confirmed", "{");
  EXPECT_EQ(unknown_scan.status, 404);
  EXPECT_EQ(unknown_scan.json().dump(), R"({"error":"Scan not found."})");
  EXPECT_EQ(http_get(port(), "/api/scan/2024-01-01_00-00-00/approvals").json().dump(),
            R"({"error":"Scan not found."})");
  const HttpAnswer short_path = http_post(port(), SCAN + "/", "{}");
  EXPECT_EQ(short_path.status, 400);
  EXPECT_EQ(short_path.json().dump(), R"({"error":"Invalid scan action."})");
}

TEST_F(ReviewActionsTest, AMissingReportOrFolderIsAFailureOfTheAction) {
  const std::string report = in_folder("01_Reports/quillmere_report.json");
  std::filesystem::rename(report, report + ".away");
  const HttpAnswer action = post("approve-group", R"({"group_id": "group_001"})");
  EXPECT_EQ(action.status, 500);
  EXPECT_EQ(action.json().dump(), Json({{"error", "action_failed"},
                                        {"message", "Quillmere report not found: " + report}}).dump());
  const HttpAnswer summary = http_get(port(), SCAN + "/approvals");
  EXPECT_EQ(summary.status, 500);
  EXPECT_EQ(summary.json()["error"], "approval_state_failed");

  std::filesystem::rename(report + ".away", report);
  write(in_folder("approval_state.json"), "{\"groups\": ");  // not JSON: a validation fault
  // The same broken state file gives 400 from the action and 500 from the summary route.
  EXPECT_EQ(post("approve-group", R"({"group_id": "group_001"})").status, 400);
  EXPECT_EQ(http_get(port(), SCAN + "/approvals").status, 500);

  // With the whole folder gone the scan is still known to the running server, so the answer is a
  // failure and not the 404 of an unknown scan.
  std::filesystem::remove_all(folder());
  const HttpAnswer gone = http_get(port(), SCAN + "/approvals");
  EXPECT_EQ(gone.status, 500);
  EXPECT_EQ(gone.json()["error"], "approval_state_failed");
}

using ReviewActionsConcurrencyTest = ReviewActionsTest;
TEST_F(ReviewActionsConcurrencyTest, ConcurrentDecisionsOnOneScanAreAllKept) {
  std::vector<GroupSpec> groups;
  for (int i = 1; i <= 8; ++i) groups.push_back({"group_00" + std::to_string(i), "confirmed_duplicate", {"/u/x"}});
  // The report is replaced while the server runs, and the approvals below succeed for the new ids,
  // so actions go by the report on disk. No state file is written with it.
  write_report(groups, /*with_initial_state=*/false);
  for (int round = 0; round < 3; ++round) {
    // Each round starts without a state file, so the requests also compete to create it.
    std::filesystem::remove(in_folder("approval_state.json"));
    std::vector<std::thread> requests;
    std::vector<int> statuses(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
      // The loop goes on changing i, so each thread takes its own copy. The statuses were sized
      // before the first thread started; every thread writes a different element, and the vector
      // does not move meanwhile.
      requests.emplace_back([&, i] {
        statuses[i] = post("approve-group", Json{{"group_id", groups[i].group_id}}.dump()).status;
      });
    }
    for (auto& request : requests) request.join();
    EXPECT_EQ(statuses, std::vector<int>(groups.size(), 200));
    const Json state = state_on_disk();
    // If two requests read the same state and wrote it back in turn, one decision would be lost
    // although both got 200. Hence the entries are counted besides checking the statuses.
    EXPECT_EQ(state["groups"].size(), groups.size()) << state.dump();
  }
}
}  // namespace quillmere
