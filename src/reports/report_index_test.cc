/*
 * Checks the report index from two sides. The fixture tests write a report into a review folder,
 * load its index through the cache and check group order, lookup by id, reloading after a change
 * and the refusal of malformed groups. The last test works on texts alone: it turns each index
 * into one string and compares the reading that tries the writer's layout first with the general
 * reader's.
 */
#include "reports/report_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "platform/file_status.h"
#include "support/report_texts.h"
#include "support/review_fixture.h"

namespace quillmere {
namespace {
class ReportIndexTest : public ReviewFolderTest {
 protected:
  std::string report_file() const { return in_folder("01_Reports/quillmere_report.json"); }
  // The report text of one group of the classification, padded with blanks to `length` bytes.
  std::string report_text(const std::string& classification, std::size_t length = 0) {
    std::string text = json_text(report_json({{"group_001", classification, {"/u/a.jpg"}}}));
    // Blanks after the closing brace are JSON whitespace, so the padding changes the size but not
    // the content. A text already longer than `length` is left as it is.
    if (text.size() < length) text.append(length - text.size(), ' ');
    return text;
  }
};
}  // namespace

TEST_F(ReportIndexTest, KeepsWhatDecisionsNeedInReportOrder) {
  // The ids are out of order on purpose: an index sorted by id would fail the checks below.
  write_report({{"group_002", "very_likely_duplicate", {"/u/b.jpg", "/u/c.jpg"}},
                {"group_001", "confirmed_duplicate", {}}});
  const auto index = load_report_index(folder());
  EXPECT_EQ(index->scan_id, "2024-05-01_10-20-30");
  ASSERT_EQ(index->groups.size(), 2u);
  EXPECT_EQ(index->groups[0].group_id, "group_002");
  EXPECT_EQ(index->groups[0].classification, "very_likely_duplicate");
  EXPECT_EQ(index->groups[0].confidence, 95);
  EXPECT_EQ(index->groups[0].duplicate_paths, Json::array({"/u/b.jpg", "/u/c.jpg"}));
  EXPECT_EQ(index->find("group_001"), &index->groups[1]);
  EXPECT_EQ(index->find("group_404"), nullptr);
}

TEST_F(ReportIndexTest, AnUnchangedReportIsReadOnceAndAnyChangeIsSeen) {
  write_report({});
  const std::string first = report_text("confirmed_duplicate");
  write(report_file(), first);
  const auto cached = load_report_index(folder());
  // Comparing the shared pointers compares addresses, so a second parse with equal content would
  // fail here.
  EXPECT_EQ(load_report_index(folder()), cached);

  // Same size, and the modification time set back to the old one: still a different file.
  struct stat before {};
  // The times must be taken before the overwrite, which sets a new modification time.
  ASSERT_EQ(::stat(report_file().c_str(), &before), 0);
  // "name_collision" is five characters shorter than "confirmed_duplicate", so blanks make up the
  // difference.
  write(report_file(), report_text("name_collision", first.size()));
  ASSERT_EQ(std::filesystem::file_size(report_file()), first.size());
  const struct timespec times[2] = {accessed_time(before), modified_time(before)};
  ASSERT_EQ(::utimensat(AT_FDCWD, report_file().c_str(), times, 0), 0);
  EXPECT_EQ(load_report_index(folder())->groups[0].classification, "name_collision");

  // Another file renamed over the report.
  write(report_file() + ".new", report_text("very_likely_duplicate"));
  ASSERT_EQ(std::rename((report_file() + ".new").c_str(), report_file().c_str()), 0);
  EXPECT_EQ(load_report_index(folder())->groups[0].classification, "very_likely_duplicate");
}

TEST_F(ReportIndexTest, GroupsThatCannotBeDecidedMakeTheReportInvalid) {
  write_report({});
  // None of these begins in the writer's layout, so the general reader judges each one.
  for (const char* groups : {R"("groups": {})", R"("groups": [1])", R"("groups": [{"group_id": 1}])",
                             R"("groups": [{"group_id": "g", "duplicates": {}}])",
                             R"("groups": [{"group_id": "g", "duplicates": [{"name": "x"}]}])"}) {
    SCOPED_TRACE(groups);
    write(report_file(), std::string("{") + groups + "}");
    try {
      load_report_index(folder());
      ADD_FAILURE() << "no error";
    } catch (const ValidationError& e) {
      EXPECT_STREQ(e.what(), "Invalid Quillmere report format.");
    }
  }
  // Members the index does not need may hold anything, and a group may lack its duplicates.
  write(report_file(), R"({"summary": {"groups": 1}, "groups": [{"group_id": "g", "actual": [1]}]})");
  const auto index = load_report_index(folder());
  EXPECT_EQ(index->scan_id, nullptr);
  // A missing list becomes an empty array, not null, unlike the missing classification.
  EXPECT_EQ(index->groups.at(0).duplicate_paths, Json::array());
  EXPECT_EQ(index->groups.at(0).classification, nullptr);
}
}  // namespace quillmere

namespace quillmere {
namespace {
// What an index holds, with the kind of each number, or the error a reading threw.
std::string index_reading(const std::string& text, bool general_reader_only) {
  try {
    const auto index = index_report_text(text, general_reader_only);
    Json facts = Json::array();
    for (const ReportGroupFacts& group : index->groups) {
      // dump() prints a signed and an unsigned 95 alike, so the kind is recorded separately. The
      // last entry is false for a later group that repeats an id, because the index keeps the
      // first.
      facts.push_back({group.group_id, group.classification, group.confidence,
                       group.confidence.is_number_unsigned(), group.duplicate_paths,
                       index->find(group.group_id) == &group});
    }
    return Json{index->scan_id, facts}.dump();
  } catch (const ValidationError& e) {
    return std::string("ValidationError: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("other failure: ") + e.what();
  }
}

TEST(ReportIndexReadingTest, EveryLayoutAndEveryDamageIsIndexedAsByTheGeneralReader) {
  std::vector<std::string> texts = writer_reports();
  const std::vector<std::string> edited = hand_edited_reports(varied_writer_report());
  texts.insert(texts.end(), edited.begin(), edited.end());
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 300));
    EXPECT_EQ(index_reading(text, false), index_reading(text, true));
    // Two identical refusals would also compare equal, so a ValidationError is ruled out
    // separately.
    EXPECT_EQ(index_reading(text, false).find("Error"), std::string::npos);
  }
  for_each_damage(varied_writer_report(), [](const std::string& damaged, const std::string& where) {
    // A text the layout check refuses goes to the general reader both times, so a difference
    // points to a damaged text the layout check accepted. Matching errors count as agreement here.
    const bool same = index_reading(damaged, false) == index_reading(damaged, true);
    EXPECT_TRUE(same) << where;
    return same;
  });
}
}  // namespace
}  // namespace quillmere
