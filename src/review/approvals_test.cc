/*
 * Drives the approve, ignore, mark and summary operations on a review folder and checks the state
 * file they leave, the summary they return and the errors they raise. A test usually writes a
 * report first, often with a starting state beside it, because the operations fail without a
 * report. It then calls them by folder path and compares approval_state.json with the returned
 * summary, which carries the same state plus counts. Some tests rewrite the state or the report
 * between two calls to show that a decision rests on the current content. Messages, layout and key
 * order are compared exactly, so changing any of them breaks tests here.
 */
#include "review/approvals.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <thread>
#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "platform/file_status.h"
#include "reports/report_reader.h"
#include "support/review_fixture.h"

namespace quillmere {
namespace {
// Matches whole seconds with a numeric offset, such as 2024-05-01T10:20:40+02:00. Fractions of a
// second or a trailing "Z" would not match in full.
const char* const TIME_PATTERN = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)";

// The text with every timestamp replaced by "<time>", so whole files can be compared.
std::string without_times(const std::string& text) {
  // A scan id such as 2024-05-01_10-20-30 has no "T" and no offset, so it stays in the text and is
  // still compared.
  return std::regex_replace(text, std::regex(TIME_PATTERN), "<time>");
}

// Returns the keys in iteration order, not sorted. Tests rely on this to check the order in which
// entries and fields were added.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

class ApprovalsTest : public ReviewFolderTest {
 protected:
  // Gives one group with two duplicates, one with a single duplicate, and a name collision, which
  // may be ignored but not approved. Passing false leaves the folder without a state file.
  void write_three_groups(bool with_initial_state = true) {
    write_report({{"group_001", "confirmed_duplicate", {"/u/a copy.jpg", "/u/b.jpg"}},
                  {"group_002", "very_likely_duplicate", {"/u/c.jpg"}},
                  {"group_003", "name_collision", {"/u/d.jpg"}}},
                 with_initial_state);
  }
  // Passes only when the action throws ValidationError with exactly this text. Another exception
  // type is not caught here and fails the test by escaping.
  template <typename Action>
  void expect_validation_error(Action action, const std::string& message) {
    try {
      action();
      ADD_FAILURE() << "no error, expected: " << message;
    } catch (const ValidationError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
};
}  // namespace

TEST_F(ApprovalsTest, ApprovingWritesTheWholeEntryAndAnswersTheSummary) {
  write_three_groups();
  const Json summary = to_json(approve_group(folder(), "group_001"));
  // Comparing the raw text rather than parsed JSON also pins the indentation, the key order and
  // the missing newline at the end.
  EXPECT_EQ(without_times(state_text()),
            "{\n"
            "  \"scan_id\": \"2024-05-01_10-20-30\",\n"
            "  \"updated_at\": \"<time>\",\n"
            "  \"groups\": {\n"
            "    \"group_001\": {\n"
            "      \"status\": \"approved\",\n"
            "      \"approved_at\": \"<time>\",\n"
            "      \"approved_duplicate_paths\": [\n"
            "        \"/u/a copy.jpg\",\n"
            "        \"/u/b.jpg\"\n"
            "      ],\n"
            "      \"classification\": \"confirmed_duplicate\",\n"
            "      \"confidence\": 100\n"
            "    }\n"
            "  },\n"
            "  \"note\": \"Approval decisions are stored here before any vault movement.\"\n"
            "}");
  EXPECT_EQ(summary["state"], state_on_disk());
  // The dump fixes the order of the counts as well. One approved group with two paths gives
  // approved_groups 1 and approved_files 2.
  EXPECT_EQ(summary["counts"].dump(),
            R"({"approved_groups":1,"ignored_groups":0,"moved_groups":0,"purged_groups":0,)"
            R"("restored_groups":0,"approved_files":2,"recovered_bytes":0,"cleaned_bytes":0,)"
            R"("recovered_files":0,"cleaned_files":0})");
  // The text comparison above hides the times, so this separately shows that the starting
  // timestamp was renewed.
  EXPECT_NE(state_on_disk()["updated_at"], "2024-05-01T10:20:40+02:00");
}

TEST_F(ApprovalsTest, ASummaryWithoutAStateFileCreatesOneWithItsOwnNote) {
  write_three_groups(/*with_initial_state=*/false);
  const Json summary = to_json(approval_summary(folder()));
  const Json state = state_on_disk();
  // A state created from nothing has the same top-level keys, in the same order, as one that was
  // already there.
  EXPECT_EQ(keys_of(state), (std::vector<std::string>{"scan_id", "updated_at", "groups", "note"}));
  EXPECT_EQ(state["scan_id"], "2024-05-01_10-20-30");
  EXPECT_EQ(state["groups"], Json::object());
  // This wording differs from the note in the first test, which lacks nothing but has an extra
  // "any": an existing note is kept, and this one appears when the file is created.
  EXPECT_EQ(state["note"], "Approval decisions are stored here before vault movement.");
  EXPECT_TRUE(std::regex_match(state["updated_at"].get<std::string>(), std::regex(TIME_PATTERN)));
  EXPECT_EQ(summary["state"], state);
  for (const auto& [key, count] : summary["counts"].items()) EXPECT_EQ(count, 0) << key;
}

TEST_F(ApprovalsTest, AStateOfTheWrongShapeIsReplacedButInvalidJsonIsNot) {
  write_three_groups();
  // This is valid JSON, but `groups` is a list instead of an object. The state is rebuilt with no
  // groups and takes its scan id from the report, so "x" disappears.
  write(in_folder("approval_state.json"), R"({"scan_id": "x", "groups": []})");
  approval_summary(folder());
  EXPECT_EQ(state_on_disk()["groups"], Json::object());
  EXPECT_EQ(state_on_disk()["scan_id"], "2024-05-01_10-20-30");

  // Text that cannot be parsed is refused by reading and deciding alike, and stays on disk byte
  // for byte instead of being overwritten with an empty state.
  write(in_folder("approval_state.json"), R"({"groups": {)");
  EXPECT_THROW(approve_group(folder(), "group_001"), ValidationError);
  EXPECT_THROW(approval_summary(folder()), ValidationError);
  EXPECT_EQ(state_text(), R"({"groups": {)");
}

TEST_F(ApprovalsTest, RefusalsNameTheFaultAndLeaveTheFileUntouched) {
  write_three_groups();
  // Taken once and compared after all the refusals, so a single save by any of them, even one that
  // merely renewed updated_at, would show.
  const std::string before = state_text();
  expect_validation_error([&] { approve_group(folder(), "group_404"); }, "Unknown group_id: group_404");
  expect_validation_error([&] { ignore_group(folder(), "group_404"); }, "Unknown group_id: group_404");
  expect_validation_error([&] { approve_group(folder(), "group_003"); },
                          "Name-collision groups are report-only and cannot be approved.");
  // The absent id may come anywhere in a list; nothing of the batch reaches the disk.
  for (const auto& ids : std::vector<std::vector<std::string>>{{"group_001", "group_002", "group_404"},
                                                               {"group_404", "group_001", "group_002"}}) {
    expect_validation_error([&] { approve_groups(folder(), ids); }, "Unknown group_id: group_404");
    expect_validation_error([&] { ignore_groups(folder(), ids); }, "Unknown group_id: group_404");
  }
  // group_001 alone could be approved, yet the collision later in the list must keep it from being
  // saved too.
  expect_validation_error([&] { approve_groups(folder(), {"group_001", "group_003"}); },
                          "Name-collision groups are report-only and cannot be approved.");
  EXPECT_EQ(state_text(), before);
}

TEST_F(ApprovalsTest, IgnoringAcceptsNameCollisionGroupsAndAListIsDecidedInOneSave) {
  write_three_groups();
  ignore_group(folder(), "group_003");
  // group_002 is listed twice but must end up as one entry, which is why three groups are counted
  // as ignored below.
  const Json summary = to_json(ignore_groups(folder(), {"group_002", "group_001", "group_002"}));
  const Json state = state_on_disk();
  const Json& groups = state["groups"];
  // Entries stand in the order they were first decided: group_003 from the earlier call, then the
  // list's own order, not the report's.
  EXPECT_EQ(keys_of(groups), (std::vector<std::string>{"group_003", "group_002", "group_001"}));
  const Json& entry = groups["group_001"];
  // An ignored entry has the same shape as an approved one, with ignored_at in place of
  // approved_at.
  EXPECT_EQ(keys_of(entry), (std::vector<std::string>{"status", "ignored_at", "approved_duplicate_paths",
                                                      "classification", "confidence"}));
  EXPECT_EQ(entry["status"], "ignored");
  // The report lists two duplicates for group_001, but ignoring records none of them, so
  // approved_files stays 0.
  EXPECT_EQ(entry["approved_duplicate_paths"], Json::array());
  EXPECT_EQ(summary["counts"]["ignored_groups"], 3);
  EXPECT_EQ(summary["counts"]["approved_files"], 0);
}

TEST_F(ApprovalsTest, AGroupWithoutDuplicatesCanBeApproved) {
  write_report({{"group_001", "confirmed_duplicate", {}}});
  const Json summary = to_json(approve_group(folder(), "group_001"));
  EXPECT_EQ(state_on_disk()["groups"]["group_001"]["approved_duplicate_paths"], Json::array());
  // Groups and files are counted separately: an approval with an empty path list adds one group
  // and no files.
  EXPECT_EQ(summary["counts"]["approved_groups"], 1);
  EXPECT_EQ(summary["counts"]["approved_files"], 0);
}

TEST_F(ApprovalsTest, ApproveConfirmedReplacesEveryConfirmedEntryWhateverItsStatus) {
  write_report({{"group_001", "very_likely_duplicate", {"/u/a.jpg"}},
                {"group_002", "confirmed_duplicate", {"/u/b.jpg"}},
                {"group_003", "confirmed_duplicate", {"/u/c.jpg"}}});
  // Before the bulk approval one confirmed group is ignored and the other is moved, so both must
  // be overwritten. group_001 is not confirmed and must gain no entry.
  ignore_group(folder(), "group_003");
  approve_group(folder(), "group_002");
  mark_group_moved(folder(), "group_002", {"/u/b.jpg"});
  const Json summary = to_json(approve_confirmed(folder()));
  const Json state = state_on_disk();
  const Json& groups = state["groups"];
  // Replacing an entry keeps its place: group_003 was decided first and remains first, although
  // the report lists it last.
  EXPECT_EQ(keys_of(groups), (std::vector<std::string>{"group_003", "group_002"}));
  EXPECT_EQ(groups["group_002"]["status"], "approved");
  // The moved keys are gone because the entry is replaced as a whole. Merging the new fields into
  // the old entry would leave them behind.
  EXPECT_FALSE(groups["group_002"].contains("moved_at"));
  EXPECT_FALSE(groups["group_002"].contains("moved_duplicate_paths"));
  EXPECT_EQ(groups["group_003"]["status"], "approved");
  EXPECT_EQ(summary["counts"]["approved_groups"], 2);
  EXPECT_EQ(summary["counts"]["moved_groups"], 0);
}

TEST_F(ApprovalsTest, ApproveConfirmedWithoutConfirmedGroupsOnlyRenewsTheTime) {
  write_report({{"group_001", "very_likely_duplicate", {"/u/a.jpg"}}});
  const Json before = state_on_disk();
  approve_confirmed(folder());
  Json after = state_on_disk();
  // Timestamps have whole seconds, so this needs a starting state with an older time; two saves
  // within one second could carry equal times.
  EXPECT_NE(after["updated_at"], before["updated_at"]);
  // Levelling the one field that may differ lets the next line compare everything else at once.
  after["updated_at"] = before["updated_at"];
  EXPECT_EQ(after, before);
}

TEST_F(ApprovalsTest, MarksSetTheirKeysAndKeepTheRest) {
  write_three_groups();
  approve_group(folder(), "group_001");
  // Names one of the two approved paths, so the stored moved list must come from the caller and
  // not from the approval.
  mark_group_moved(folder(), "group_001", {"/u/b.jpg"});
  mark_group_restored(folder(), "group_001");
  mark_group_purged(folder(), "group_404");  // an id without an entry, even one the report lacks
  const Json state = state_on_disk();
  const Json& groups = state["groups"];
  // Marks append their keys after the approval's, and a later mark leaves earlier ones in place.
  // Only `status` is overwritten, which is why it keeps its first position.
  EXPECT_EQ(keys_of(groups["group_001"]),
            (std::vector<std::string>{"status", "approved_at", "approved_duplicate_paths",
                                      "classification", "confidence", "moved_at",
                                      "moved_duplicate_paths", "restored_at"}));
  EXPECT_EQ(groups["group_001"]["status"], "restored");
  EXPECT_EQ(groups["group_001"]["moved_duplicate_paths"], Json::array({"/u/b.jpg"}));
  EXPECT_EQ(keys_of(groups["group_404"]), (std::vector<std::string>{"status", "purged_at"}));

  // group_002 is in the report but has no decision yet. Marking it creates the entry, and the
  // empty path list is still written as a key.
  mark_group_moved(folder(), "group_002", {});
  EXPECT_EQ(keys_of(state_on_disk()["groups"]["group_002"]),
            (std::vector<std::string>{"status", "moved_at", "moved_duplicate_paths"}));
  // Each group counts under its current status alone: group_001 is restored and no longer moved,
  // although it still has moved_at, so the single moved group is group_002.
  const Json counts = to_json(approval_summary(folder()))["counts"];
  EXPECT_EQ(counts["restored_groups"], 1);
  EXPECT_EQ(counts["purged_groups"], 1);
  EXPECT_EQ(counts["moved_groups"], 1);
}

TEST_F(ApprovalsTest, ApprovedGroupsFollowTheStateOrderAndSkipIdsTheReportLacks) {
  const std::vector<GroupSpec> specs = {{"group_001", "confirmed_duplicate", {"/u/a.jpg"}},
                                        {"group_002", "confirmed_duplicate", {"/u/b.jpg"}},
                                        {"group_003", "confirmed_duplicate", {"/u/c.jpg"}}};
  const Json report = report_json(specs);
  Json state = {{"groups", Json::object()}};
  // Inserted out of report order on purpose. Of 003, 404, 002 and 001, the id missing from the
  // report and the moved group drop out, leaving 003 and then 001.
  state["groups"]["group_003"] = {{"status", "approved"}};
  state["groups"]["group_404"] = {{"status", "approved"}};
  state["groups"]["group_002"] = {{"status", "moved"}};
  state["groups"]["group_001"] = {{"status", "approved"}};
  const std::vector<Json> groups = approved_groups(report, state);
  ASSERT_EQ(groups.size(), 2u);
  // The result holds the report's full group objects, not the state entries; index 2 in the report
  // is group_003.
  EXPECT_EQ(groups[0], report["groups"][2]);
  EXPECT_EQ(groups[1], report["groups"][0]);
}

TEST_F(ApprovalsTest, EveryOperationNeedsTheReport) {
  write_three_groups();
  // With a saved decision already in the folder, the report is the one thing missing, so an
  // existing state file must not let an operation succeed.
  approve_group(folder(), "group_001");
  std::filesystem::remove(in_folder("01_Reports/quillmere_report.json"));
  const std::string message =
      "Quillmere report not found: " + in_folder("01_Reports/quillmere_report.json");
  const std::vector<std::function<void()>> operations = {
      [&] { load_report(folder()); },
      [&] { ensure_approval_state(folder()); },
      [&] { approval_summary(folder()); },
      [&] { approve_group(folder(), "group_001"); },
      [&] { ignore_groups(folder(), {"group_001"}); },
      [&] { approve_confirmed(folder()); },
      [&] { mark_group_moved(folder(), "group_001", {}); },
      [&] { mark_group_restored(folder(), "group_001"); },
      [&] { mark_group_purged(folder(), "group_001"); }};
  for (const auto& operation : operations) {
    try {
      operation();
      ADD_FAILURE() << "no error";
    } catch (const NotFoundError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

TEST_F(ApprovalsTest, AReportMustBeAnObjectWithGroups) {
  write_three_groups();
  struct Case { const char* content; const char* message; };
  // A null message means that just the "Invalid JSON: " prefix is checked. In the last case the
  // bad byte follows the 12 characters from the opening brace to the opening quote, hence position
  // 12.
  const Case cases[] = {
      {"[]", "Invalid Quillmere report format."},
      {R"({"scan_id": "x"})", "Invalid Quillmere report format."},
      {"{\"groups\": [", nullptr},                    // the JSON reader's own description
      {"{\"groups\": \"\xff\"}", "'utf-8' codec can't decode byte 0xff in position 12: invalid start byte"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    write(in_folder("01_Reports/quillmere_report.json"), c.content);
    // The unary plus turns each lambda into a plain function pointer. Without it the two would
    // have different types and could not share one braced list.
    for (auto operation : {+[](const std::string& f) { load_report(f); },
                           +[](const std::string& f) { approve_group(f, "group_001"); }}) {
      try {
        operation(folder());
        ADD_FAILURE() << "no error";
      } catch (const ValidationError& e) {
        if (c.message) EXPECT_EQ(std::string(e.what()), c.message);
        else EXPECT_EQ(std::string(e.what()).rfind("Invalid JSON: ", 0), 0u) << e.what();
      }
    }
  }
  // Only the presence of `groups` is load_report's test; deciding needs a list of groups.
  write(in_folder("01_Reports/quillmere_report.json"), R"({"groups": {}})");
  EXPECT_NO_THROW(load_report(folder()));
  expect_validation_error([&] { approve_group(folder(), "group_001"); }, "Invalid Quillmere report format.");
}

using ApprovalsConcurrencyTest = ApprovalsTest;
TEST_F(ApprovalsConcurrencyTest, ConcurrentDecisionsOnOneFolderAreAllKept) {
  std::vector<GroupSpec> specs;
  // Appending the digit to "group_00" keeps the ids in the report's three-digit form as long as
  // there are fewer than ten groups.
  for (int i = 1; i <= 8; ++i) specs.push_back({"group_00" + std::to_string(i), "confirmed_duplicate", {"/u/x"}});
  write_report(specs);
  std::vector<std::thread> threads;
  for (int round = 0; round < 5; ++round) {
    for (const GroupSpec& spec : specs) {
      // The id is copied into the thread, while the rest is captured by reference and must stay
      // alive until the joins below.
      threads.emplace_back([&, id = spec.group_id] {
        // The same folder under another spelling must share the lock.
        approve_group(root() + "/./" + folder().substr(root().size() + 1), id);
      });
    }
    // All writers must finish before the state is read. The vector is then emptied, because
    // joining a thread a second time would throw.
    for (auto& thread : threads) thread.join();
    threads.clear();
    // If two threads read the same state and both saved, the later save would drop the other's
    // entry and fewer than eight would remain.
    EXPECT_EQ(state_on_disk()["groups"].size(), 8u);
    // Starts the next round from no entries; otherwise those of this round would hide a lost one.
    write(in_folder("approval_state.json"), R"({"groups": {}})");
  }
}
}  // namespace quillmere

namespace quillmere {
TEST_F(ApprovalsTest, AStateChangedOnDiskBetweenActionsIsWhatTheNextActionSees) {
  write_three_groups();
  approve_group(folder(), "group_001");
  // Another state of the same size, with the old modification time put back.
  Json edited = state_on_disk();
  // "ignored" is one letter shorter than "approved", which leaves room for padding the text back
  // to the old size.
  edited["groups"]["group_001"]["status"] = "ignored";
  std::string text = json_text(edited);
  // Trailing spaces do not change what the JSON means. The subtraction is unsigned, so the edited
  // text must not be longer than the file.
  text.append(state_text().size() - text.size(), ' ');
  struct stat before {};
  ASSERT_EQ(::stat(in_folder("approval_state.json").c_str(), &before), 0);
  write(in_folder("approval_state.json"), text);
  const struct timespec times[2] = {accessed_time(before), modified_time(before)};
  // Size and modification time now match the earlier file. The status-change time cannot be set by
  // this call, so it can still tell the two versions apart.
  ASSERT_EQ(::utimensat(AT_FDCWD, in_folder("approval_state.json").c_str(), times, 0), 0);

  const Json summary = to_json(approve_group(folder(), "group_002"));
  // Had the second approval started from a remembered state, group_001 would be approved again
  // here and its edit lost in the save.
  EXPECT_EQ(summary["state"]["groups"]["group_001"]["status"], "ignored");
  EXPECT_EQ(summary["counts"]["ignored_groups"], 1);
  EXPECT_EQ(state_on_disk()["groups"]["group_001"]["status"], "ignored");
}

// Decisions read the report as it is now, even when it was rewritten with its old size and time.
TEST_F(ApprovalsTest, AReportRewrittenInPlaceIsDecidedOnItsNewContent) {
  write_report({{"group_001", "confirmed_duplicate", {"/u/a.jpg"}}});
  approve_group(folder(), "group_001");
  const std::string report = in_folder("01_Reports/quillmere_report.json");
  const std::size_t size = std::filesystem::file_size(report);
  std::string text =
      json_text(report_json({{"group_001", "name_collision", {"/u/a.jpg"}}}, folder()));
  // "name_collision" has 14 characters against 19 in "confirmed_duplicate", so the new report can
  // be filled up with spaces to the old size.
  text.append(size - text.size(), ' ');
  struct stat before {};
  ASSERT_EQ(::stat(report.c_str(), &before), 0);
  write(report, text);
  const struct timespec times[2] = {accessed_time(before), modified_time(before)};
  ASSERT_EQ(::utimensat(AT_FDCWD, report.c_str(), times, 0), 0);
  // The group is now a name collision and must be refused. With the earlier report, which allowed
  // approval, this call would succeed.
  EXPECT_THROW(approve_group(folder(), "group_001"), ValidationError);
}
}  // namespace quillmere

namespace quillmere {
TEST_F(ApprovalsTest, ASummaryHandedOutEarlierNeverChangesAfterwards) {
  write_three_groups();
  const ApprovalSummary first = approve_group(folder(), "group_001");
  // Keeps the text as it was, since the summary reaches its state through a pointer and a later
  // change in place would show through it.
  const std::string first_text = json_text(*first.state);
  ignore_group(folder(), "group_002");
  mark_group_moved(folder(), "group_001", {"/u/b.jpg"});
  EXPECT_EQ(json_text(*first.state), first_text);
  // One group here against two on disk shows that later actions build their own state instead of
  // adding to the one handed out.
  EXPECT_EQ(first.state->at("groups").size(), 1u);
  EXPECT_EQ(state_on_disk()["groups"].size(), 2u);
}
}  // namespace quillmere

namespace quillmere {
TEST_F(ApprovalsTest, TheSummaryTextIsWhatTheWriterWritesWithOrWithoutASavedState) {
  write_three_groups();
  const ApprovalSummary from_file = approval_summary(folder());  // the scan's own state file
  // A summary that merely read the scan's state carries no ready-made text, whereas one returned
  // by a save does. Both kinds go through the loop below.
  EXPECT_FALSE(from_file.state_text);
  EXPECT_TRUE(approve_group(folder(), "group_002").state_text);
  // Braced lists are evaluated left to right, so the approval is saved before the summary after it
  // is taken, and all calls finish before the first check.
  for (const ApprovalSummary& summary :
       {from_file, approve_group(folder(), "group_001"), approval_summary(folder()),
        ignore_groups(folder(), {"group_002", "group_003"})}) {
    StringSink sink;
    JsonWriter writer(sink);
    write_json(writer, summary);
    EXPECT_EQ(summary_text(summary), sink.text());
    // Saved text that differed from a fresh rendering of the state would make the answer depend on
    // whether a save came before it.
    if (summary.state_text) EXPECT_EQ(*summary.state_text, json_text(*summary.state));
  }
}
}  // namespace quillmere
