/*
 * Checks that parse_served_report gives back a report's summary as parsed JSON and its two lists
 * byte for byte as they stood, and gives nullopt for a text it cannot use. The small builders at
 * the top make the records from which the first tests assemble report texts, often by hand so that
 * the spacing is known. The later tests take whole reports from the support header and pass them
 * to reading_difference, which reads each text both with the layout shortcut and by the general
 * reader alone and compares the results.
 */
#include "reports/report_reader.h"

#include <gtest/gtest.h>


#include "support/report_texts.h"

namespace quillmere {
namespace {
Json file_json(const std::string& path) {
  FileRecord record;
  record.path = path;
  // For "/d/a.txt" the last slash is at 2, so the name starts at 3: "a.txt". A path without a
  // slash is its own name, as npos + 1 wraps to 0.
  record.name = path.substr(path.rfind('/') + 1);
  record.normalized_name = record.name;
  record.extension = "txt";
  record.size_bytes = 5;
  record.created_at = record.modified_at = record.accessed_at = "2024-05-01T10:20:30+02:00";
  return to_json(record);
}

// The scan_id and review_folder must stay non-empty: a report whose summary lacks either is
// unusable, and the tests that expect an answer would get nullopt.
Json summary_json() {
  ScanSummary summary;
  summary.scan_id = "2024-05-01_10-20-30";
  summary.completed_at = "2024-05-01T10:21:00+02:00";
  summary.review_folder = "/home/me/Quillmere_Review_2024-05-01_10-20-30";
  return to_json(summary);
}

Json group_json(const std::string& id) {
  return {{"group_id", id},
          {"classification", "confirmed_duplicate"},
          {"confidence", 100},
          {"reason", "Same content."},
          {"recommended_action", "Keep the Actual."},
          {"actual", file_json("/d/a.txt")},
          {"duplicates", {file_json("/d/b.txt")}},
          {"candidates", {file_json("/d/a.txt"), file_json("/d/b.txt")}},
          {"duplicate_bytes", 5}};
}

Json candidate_json(const std::string& id) {
  return {{"candidate_id", id},      {"classification", "office_temp_lock_file"},
          {"confidence", 100},       {"reason", "Office lock file."},
          {"recommended_action", "Delete it."}, {"record", file_json("/d/~$a.docx")}};
}

TEST(ReportReaderTest, ListsAreServedAsTheyStandInTheFile) {
  const std::string groups = json_text(Json::array({group_json("group_001"), group_json("group_002")}));
  // Written by another hand: other spacing, and members the system does not know.
  const std::string candidates = "[ " + candidate_json("cleanup_001").dump() + " ]";
  // The "groups" inside "extra" must not be taken for the list: keys count only directly in the
  // report object, at depth 1, and the object under "extra" raises the depth to 2. The missing
  // blank after the colon of "cleanup_candidates" checks that the value's start is found from the
  // text and not from a fixed distance.
  const std::string text = "{\"scan_id\": \"x\", \"summary\": " + summary_json().dump() +
                           ", \"extra\": {\"groups\": 5, \"list\": [[1], {\"a\": []}]}" +
                           ", \"groups\": " + groups + ",\"cleanup_candidates\":" + candidates +
                           ", \"note\": \"n\"}";
  const std::optional<ServedReport> report = parse_served_report(text);
  // A fatal check, because the lines below dereference the optional.
  ASSERT_TRUE(report);
  // The id comes from the summary; the "x" at the top of the report is read past.
  EXPECT_EQ(report->summary.at("scan_id"), "2024-05-01_10-20-30");
  EXPECT_EQ(report->groups_answer, "{\n  \"groups\": " + groups + "\n}");
  EXPECT_EQ(report->cleanup_candidates_answer,
            "{\n  \"cleanup_candidates\": " + candidates + "\n}");
  // The answers are JSON of their own.
  EXPECT_EQ(Json::parse(report->groups_answer).at("groups").size(), 2u);
}

TEST(ReportReaderTest, ALargerCandidateListAndMissingListsAreServedToo) {
  const Json candidates = Json::array({candidate_json("cleanup_001"), candidate_json("cleanup_002")});
  const Json with_candidates_only = {{"summary", summary_json()}, {"cleanup_candidates", candidates}};
  const std::optional<ServedReport> report = parse_served_report(json_text(with_candidates_only));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->groups_answer, "{\n  \"groups\": []\n}");
  // The list is one level deep both here and in the report, so json_text indents it alike and the
  // copied bytes can be compared with freshly written ones.
  EXPECT_EQ(report->cleanup_candidates_answer,
            json_text(Json{{"cleanup_candidates", candidates}}));

  const Json summary_only = {{"summary", summary_json()}};
  const std::optional<ServedReport> bare = parse_served_report(json_text(summary_only));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->cleanup_candidates_answer, "{\n  \"cleanup_candidates\": []\n}");
}

TEST(ReportReaderTest, FaultsAnywhereInTheFileMakeItUnusable) {
  const std::string summary = summary_json().dump();
  const std::string group = group_json("group_001").dump();
  // The first six stop the general reader itself, the array and the bare text because the
  // outermost value must be an object. The last two are valid JSON: one is refused because its
  // summary is an array, the other because it has no summary.
  const std::string cases[] = {
      "{\"summary\": " + summary + "} trailing",
      "{\"summary\": " + summary + ", \"groups\": [" + group + ",]}",
      "{\"summary\": " + summary + ", \"groups\": [" + group + "]",  // cut short
      "[{\"summary\": " + summary + "}]",
      "\"text\"",
      "{\"summary\": " + summary + ", \"note\": \"caf\xc3\"}",  // not UTF-8
      "{\"summary\": [" + summary + "]}",
      "{\"groups\": [" + group + "]}",
  };
  for (const std::string& text : cases) {
    // The guard keeps the start from wrapping below zero for short cases such as "text", which
    // with its quotes is 6 bytes long; substr would throw for such a start.
    SCOPED_TRACE(text.substr(0, 80) + " ... " + text.substr(text.size() > 60 ? text.size() - 60 : 0));
    EXPECT_FALSE(parse_served_report(text));
  }
}

// The lists are taken as they stand, whatever they hold; only the summary is judged.
TEST(ReportReaderTest, ListsAreServedWhateverTheyHold) {
  const std::string summary = summary_json().dump();
  Json no_actual = group_json("group_001");
  no_actual.erase("actual");
  Json bad_record = candidate_json("cleanup_001");
  bad_record["record"]["inode"] = "many";
  struct Case { std::string key, value; };
  // A null list is a member that is present, so it is served as null; only a missing member
  // becomes [].
  const Case cases[] = {
      {"groups", "[" + no_actual.dump() + "]"},
      {"groups", "[[" + group_json("group_001").dump() + "]]"},
      {"groups", "{\"g\": [1, 2]}"},
      {"groups", "\"none\""},
      {"groups", "null"},
      {"groups", "-12.5e1"},
      {"cleanup_candidates", "[" + bad_record.dump() + "]"},
      {"cleanup_candidates", "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The value stands last in the object or before another member, with a blank after it either
    // way. When the reader reports -12.5e1 it has already read the character after those 7, so the
    // end has to be moved back over the blank.
    for (const char* after : {"}", " ,\"note\": 1}"}) {
      const std::string text =
          "{\"summary\": " + summary + ", \"" + c.key + "\": " + c.value + " " + after;
      const std::optional<ServedReport> report = parse_served_report(text);
      ASSERT_TRUE(report);
      EXPECT_EQ(c.key == "groups" ? report->groups_answer : report->cleanup_candidates_answer,
                "{\n  \"" + c.key + "\": " + c.value + "\n}");
    }
  }
}

// Empty when both readings agree; otherwise what differs.
std::string reading_difference(const std::string& text) {
  const std::optional<ServedReport> read = parse_served_report(text);
  const std::optional<ServedReport> reference = parse_served_report_generally(text);
  if (read.has_value() != reference.has_value()) {
    return reference ? "refused a usable report" : "accepted an unusable report";
  }
  // Two refusals count as agreement, so a caller that expects a usable report must check that
  // separately.
  if (!read) return "";
  if (read->summary != reference->summary) return "summaries differ";
  if (read->groups_answer != reference->groups_answer) return "groups differ";
  if (read->cleanup_candidates_answer != reference->cleanup_candidates_answer) {
    return "cleanup candidates differ";
  }
  return "";
}

TEST(ReportReaderTest, TheWritersLayoutIsReadWithoutTheGeneralReaderWithTheSameResult) {
  for (const std::string& text : writer_reports()) {
    SCOPED_TRACE(text.substr(0, 300));
    // Needed beside the comparison: parse_served_report falls back silently, and for a declined
    // text the general reader would only be compared with itself.
    EXPECT_TRUE(is_in_writer_layout(text));
    EXPECT_EQ(reading_difference(text), "");
    EXPECT_TRUE(parse_served_report(text));
  }
}

TEST(ReportReaderTest, ReportsInAnotherLayoutAreReadByTheGeneralReader) {
  for (const std::string& variant : hand_edited_reports(varied_writer_report())) {
    SCOPED_TRACE(variant.substr(0, 300));
    // Declining the layout must not refuse the report, which the last check of this loop confirms.
    EXPECT_FALSE(is_in_writer_layout(variant));
    EXPECT_EQ(reading_difference(variant), "");
    EXPECT_TRUE(parse_served_report(variant));
  }
}

// Small damage anywhere in a report in the writer's layout: at every place, deleting a byte,
// putting another in its place or inserting one, the two readings agree on whether the report
// is usable and on what it holds.
TEST(ReportReaderTest, DamageAnywhereIsJudgedAsTheGeneralReaderJudgesIt) {
  // Only agreement is asked for, not refusal, since a damaged report can still be usable, for
  // example when a letter inside a text changes.
  for_each_damage(varied_writer_report(), [](const std::string& damaged, const std::string& where) {
    const std::string difference = reading_difference(damaged);
    // Not ASSERT_EQ, which returns without a value and so cannot stand in a lambda that returns a
    // bool.
    EXPECT_EQ(difference, "") << where;
    return difference.empty();
  });
}
}  // namespace
}  // namespace quillmere
