/*
 * Pins the JSON forms of the scan's records: the exact text, the key order, the derived byte
 * counts, and the reading back with its error messages. A few builders make fixed records with
 * small sizes, so expected sums can be worked out by hand, and full_result joins them into one
 * scan. The streamed text from write_json serves as the reference: the in-memory form from to_json
 * is compared with it, and the readers are then fed parsed text or edited to_json values. A
 * failure in the first text tests therefore usually explains failures further down.
 */
#include "foundation/records.h"

#include <gtest/gtest.h>

#include "foundation/errors.h"

namespace quillmere {
namespace {
// The name is what follows the last slash, so "/u/a.pdf" gives "a.pdf"; a path without a slash
// would give the whole path, since npos + 1 wraps to 0. The extension is "pdf" whatever the path
// says. The fields outside the JSON form stay zero, as in a record read back.
FileRecord file(const std::string& path, std::int64_t size,
                std::optional<std::string> sha256 = {}) {
  FileRecord record;
  record.path = path;
  record.name = path.substr(path.rfind('/') + 1);
  record.normalized_name = "r\xc3\xa9sum\xc3\xa9";  // "résumé": escaped in the text
  record.extension = "pdf";
  record.size_bytes = size;
  record.created_at = "2024-05-01T10:20:30+02:00";
  record.modified_at = "2024-05-01T10:20:31+02:00";
  record.accessed_at = "2024-05-01T10:20:32+02:00";
  record.inode = 42;
  record.sha256 = std::move(sha256);
  return record;
}

// Each file() result is given by value, so the group's members own their records and the group can
// be returned or moved freely. The candidates are copies of the same members and share those three
// records.
DuplicateGroup group_of_three() {
  DuplicateGroup group;
  group.group_id = "group_001";
  group.classification = CONFIRMED;
  group.confidence = 100;
  group.reason = "Same content.";
  group.recommended_action = "Review and move.";
  const std::string digest(64, 'a');
  group.actual = file("/u/a.pdf", 10, digest);
  group.duplicates = {file("/u/b.pdf", 10, digest), file("/u/c.pdf", 10, digest)};
  group.candidates = {group.actual, group.duplicates[0], group.duplicates[1]};
  return group;
}

// The size of 162 is what the derived candidate_bytes must show later.
CleanupCandidate lock_file() {
  CleanupCandidate candidate;
  candidate.candidate_id = "cleanup_001";
  candidate.classification = OFFICE_TEMP_LOCK_FILE;
  candidate.confidence = 100;
  candidate.reason = "Office lock file.";
  candidate.recommended_action = "Delete it when Office is closed.";
  candidate.record = file("/u/~$report.docx", 162);
  return candidate;
}

ScanSummary leading_summary() {  // only the ten leading fields, the rest as constructed
  ScanSummary summary;
  summary.scan_id = "2024-05-01_10-20-30";
  summary.started_at = "2024-05-01T10:20:30+02:00";
  summary.completed_at = "2024-05-01T10:20:40+02:00";
  summary.scan_folders = {"/u/Downloads", "/u/Desktop"};
  summary.review_folder = "/u/Quillmere_Review_2024-05-01_10-20-30";
  summary.include_hidden = false;
  summary.total_files = 3;
  summary.total_bytes = 30;
  summary.skipped_items = 1;
  summary.error_count = 1;
  return summary;
}

ScanResult full_result() {
  ScanResult result;
  result.summary = leading_summary();
  result.summary.files_by_extension = {{"pdf", 3}, {"[no extension]", 1}};
  result.summary.ignored_samples = {{"/u/.git", "ignored folder rule"}};
  result.summary.error_samples = {
      {"/u/x", "unreadable_file", "[Errno 13] Permission denied: '/u/x'"}};
  result.summary.report_paths = {{"summary_json", "/r/s.json"}, {"report_json", "/r/r.json"}};
  result.summary.confirmed_duplicate_groups = 1;
  result.summary.duplicate_group_count = 1;
  result.summary.estimated_vault_bytes = 20;
  result.groups = {group_of_three()};
  // Each member converts to a plain record and is copied here, so these records are independent of
  // the group's. Resetting the inode of the second one below leaves the group's member with inode
  // 42, and the result holds records both with and without an inode.
  result.records = {result.groups[0].actual, result.groups[0].duplicates[0]};
  result.records.back().inode.reset();
  result.cleanup_candidates = {lock_file()};
  result.ignored = result.summary.ignored_samples;
  result.errors = result.summary.error_samples;
  return result;
}

// Picks the write_json overload by the record's type and writes with a fresh sink and writer, so
// the text starts at depth 0 and holds nothing but this record.
template <typename Record>
std::string streamed(const Record& record) {
  StringSink sink;
  JsonWriter writer(sink);
  write_json(writer, record);
  return sink.text();
}
}  // namespace

TEST(RecordsTest, FileRecordTextHasTheStoredKeysInOrder) {
  FileRecord record = file("/u/a.pdf", 10);
  // file() sets an inode, so it is cleared here to show that an absent value is written as null
  // and its key is kept.
  record.inode.reset();
  EXPECT_EQ(streamed(record),
            "{\n"
            "  \"path\": \"/u/a.pdf\",\n"
            "  \"name\": \"a.pdf\",\n"
            "  \"normalized_name\": \"r\\u00e9sum\\u00e9\",\n"
            "  \"extension\": \"pdf\",\n"
            "  \"size_bytes\": 10,\n"
            "  \"created_at\": \"2024-05-01T10:20:30+02:00\",\n"
            "  \"modified_at\": \"2024-05-01T10:20:31+02:00\",\n"
            "  \"accessed_at\": \"2024-05-01T10:20:32+02:00\",\n"
            "  \"inode\": null,\n"
            "  \"is_symlink\": false,\n"
            "  \"sha256\": null\n"
            "}");
  const std::string digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const Json hashed = to_json(file("/u/a.pdf", 10, digest));
  EXPECT_EQ(hashed["sha256"], digest);
  EXPECT_EQ(hashed["inode"], 42);
}

TEST(RecordsTest, InMemoryFormEqualsTheStreamedText) {
  const ScanResult result = full_result();
  // Two comparisons, since the first works on parsed values and can't see spacing or escapes; the
  // second compares the text itself, byte for byte.
  const auto check = [](const auto& record) {
    const std::string text = streamed(record);
    EXPECT_EQ(parse_json(text), to_json(record)) << text;
    EXPECT_EQ(json_text(to_json(record)), text);  // same keys in the same order
  };
  check(result);
  check(result.summary);
  check(result.groups[0]);
  check(result.cleanup_candidates[0]);
  check(result.records[1]);
  check(result.errors[0]);
  check(result.ignored[0]);
  // A default result covers empty texts, lists and maps, which the filled one has few of.
  check(ScanResult{});
}

// The report's layout reader compares the text against these lists.
TEST(RecordsTest, KeyListsAreTheWrittenMemberOrder) {
  const ScanResult result = full_result();
  const auto keys_of = [](const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
  };
  const auto listed = [](const auto& keys) {
    return std::vector<std::string>(std::begin(keys), std::end(keys));
  };
  EXPECT_EQ(keys_of(to_json(result.records[1])), listed(FILE_RECORD_KEYS));
  EXPECT_EQ(keys_of(to_json(result.groups[0])), listed(DUPLICATE_GROUP_KEYS));
  EXPECT_EQ(keys_of(to_json(result.cleanup_candidates[0])), listed(CLEANUP_CANDIDATE_KEYS));
}

// The indentation grows with the depth, so the same record has different text at each one. The two
// records differ in each optional and flag: one has an inode, no digest and no symlink mark, the
// other the reverse, plus a negative size and characters that need escaping.
TEST(RecordsTest, RecordTextIsTheSameAtEveryDepth) {
  FileRecord odd = file("/u/\xc3\x9c \"quoted\"\ttab.pdf", -1);
  odd.inode.reset();
  odd.is_symlink = true;
  odd.sha256 = std::string(64, 'f');
  for (const FileRecord& record : {file("/u/a.pdf", 10), odd}) {
    // Records nested in as many arrays as a report could ever hold, and far beyond.
    for (int depth : {0, 1, 3, 14, 15, 16, 40}) {
      StringSink sink;
      JsonWriter writer(sink);
      Json expected = to_json(record);
      for (int level = 0; level < depth; ++level) {
        writer.begin_array();
        // Wraps from the inside out while the writer opens from the outside in; the levels are
        // alike, so both end up with the record inside the same number of arrays.
        expected = Json::array({expected});
      }
      write_json(writer, record);
      for (int level = 0; level < depth; ++level) writer.end_array();
      EXPECT_EQ(sink.text(), json_text(expected)) << depth;
    }
  }
}

TEST(RecordsTest, RecordWithTextThatIsNotUtf8WritesNothing) {
  FileRecord record = file("/u/a.pdf", 10);
  // The byte 0xff never occurs in UTF-8. The name comes after the valid path in the stored order,
  // so a writer that sent out members one by one would already have left the path in the sink.
  record.name = "bad \xff name";
  StringSink sink;
  JsonWriter writer(sink);
  writer.begin_array();
  const std::string before = sink.text();
  EXPECT_THROW(write_json(writer, record), ValidationError);
  EXPECT_EQ(sink.text(), before);
}

TEST(RecordsTest, DerivedByteCountsAreComputedAtConversion) {
  const Json group = to_json(group_of_three());
  EXPECT_EQ(group["duplicate_bytes"], 20);  // the Actual is not counted
  EXPECT_EQ(group.back(), 20);
  EXPECT_EQ(to_json(lock_file())["candidate_bytes"], 162);

  // With the duplicates cleared, the three candidates remain, yet the sum is 0: only the
  // duplicates list is counted.
  DuplicateGroup same_path = group_of_three();
  same_path.duplicates.clear();
  EXPECT_EQ(to_json(same_path)["duplicate_bytes"], 0);
}

TEST(RecordsTest, SummaryWithOnlyLeadingFieldsConvertsWithDefaults) {
  const Json json = to_json(leading_summary());
  // Ten leading members, four maps and lists, ten counts and the phase make 25; missing_folders is
  // empty and so not written. The assertion stops the test here on a mismatch, before the
  // iterators below are used.
  ASSERT_EQ(json.size(), 25u);
  EXPECT_EQ(json.begin().key(), "scan_id");
  EXPECT_EQ(json["files_by_extension"], Json::object());
  EXPECT_EQ(json["ignored_samples"], Json::array());
  EXPECT_EQ(json["error_samples"], Json::array());
  EXPECT_EQ(json["report_paths"], Json::object());
  for (const char* count :
       {"confirmed_duplicate_groups", "likely_duplicate_groups", "possible_duplicate_groups",
        "name_collision_groups", "duplicate_group_count", "cleanup_candidate_count",
        "office_temp_lock_count", "cleanup_candidate_bytes", "hashed_file_count",
        "estimated_vault_bytes"}) {
    EXPECT_EQ(json[count], 0) << count;
  }
  EXPECT_EQ(json["phase"], "full_local_review_flow");
  EXPECT_EQ((--json.end()).key(), "phase");
}

// Sorted keys would swap both pairs: "[" comes before "p", and "report_json" before
// "summary_json". The expected texts therefore hold only if insertion order is kept.
TEST(RecordsTest, MapsKeepTheirKeyOrder) {
  const Json json = to_json(full_result().summary);
  EXPECT_EQ(json["files_by_extension"].dump(), R"({"pdf":3,"[no extension]":1})");
  EXPECT_EQ(json["report_paths"].dump(),
            R"({"summary_json":"/r/s.json","report_json":"/r/r.json"})");
}

// The written_report member has no key in the JSON form, and an empty list is written as an empty
// array, not as null or left out.
TEST(RecordsTest, EmptyScanResultHasSixKeysAndFiveEmptyArrays) {
  ScanResult result;
  result.summary = leading_summary();
  const Json json = to_json(result);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"summary", "records", "groups", "cleanup_candidates",
                                            "ignored", "errors"}));
  for (const char* list : {"records", "groups", "cleanup_candidates", "ignored", "errors"}) {
    EXPECT_EQ(json[list], Json::array()) << list;
  }
}

// The records have no equality operator, so what was read is turned into JSON again and compared
// in that form. Fields outside the JSON form are not covered by this.
TEST(RecordsTest, RecordsReadBackFromTheirJsonForms) {
  const ScanResult result = full_result();
  const Json text_form = parse_json(streamed(result));

  const DuplicateGroup group = duplicate_group_from_json(text_form["groups"][0]);
  EXPECT_EQ(to_json(group), to_json(result.groups[0]));
  const CleanupCandidate candidate =
      cleanup_candidate_from_json(text_form["cleanup_candidates"][0]);
  EXPECT_EQ(to_json(candidate), to_json(result.cleanup_candidates[0]));
  const ScanSummary summary = scan_summary_from_json(text_form["summary"]);
  EXPECT_EQ(to_json(summary), to_json(result.summary));

  const FileRecord no_inode = file_record_from_json(text_form["records"][1]);
  EXPECT_FALSE(no_inode.inode.has_value());
  EXPECT_EQ(no_inode.sha256, result.records[1].sha256);

  Json unhashed = to_json(file("/u/a.pdf", 10));
  EXPECT_FALSE(file_record_from_json(unhashed).sha256.has_value());
  unhashed.erase("sha256");  // the member defaults to null
  EXPECT_FALSE(file_record_from_json(unhashed).sha256.has_value());

  // A summary from an older writer without the defaulted members still reads.
  Json leading = to_json(leading_summary());
  for (const char* member : {"files_by_extension", "report_paths", "hashed_file_count", "phase"}) {
    leading.erase(member);
  }
  // The erased members must come back as their defaults, including the phase text, for the two
  // forms to be equal.
  EXPECT_EQ(to_json(scan_summary_from_json(leading)), to_json(leading_summary()));
}

TEST(RecordsTest, ReadersNameTheMissingOrMistypedMember) {
  struct Case {
    const char* description;
    Json json;
    std::string message;
  };
  Json missing_size = to_json(file("/u/a.pdf", 1));
  missing_size.erase("size_bytes");
  Json text_size = to_json(file("/u/a.pdf", 1));
  text_size["size_bytes"] = "1";
  Json text_inode = to_json(file("/u/a.pdf", 1));
  text_inode["inode"] = "42";
  Json number_sha = to_json(file("/u/a.pdf", 1));
  number_sha["sha256"] = 7;
  Json bad_actual = to_json(group_of_three());
  // The error comes from reading the nested record, so the expected message speaks of the file
  // record and not of the group.
  bad_actual["actual"].erase("path");
  Json duplicates_object = to_json(group_of_three());
  // An empty object has no elements to trip over, so only a check of the type itself can reject
  // it.
  duplicates_object["duplicates"] = Json::object();
  Json summary_hidden = to_json(leading_summary());
  summary_hidden["include_hidden"] = 0;
  Json summary_counts = to_json(leading_summary());
  // For a bad value inside a map, the message names the map's member, not the key "pdf".
  summary_counts["files_by_extension"]["pdf"] = "3";

  const Case cases[] = {
      {"missing", missing_size, "The file record has no member \"size_bytes\"."},
      {"text size", text_size, "The file record member \"size_bytes\" is not an integer."},
      {"text inode", text_inode,
       "The file record member \"inode\" is not an unsigned integer or null."},
      {"number sha", number_sha, "The file record member \"sha256\" is not a text."},
      {"nested", bad_actual, "The file record has no member \"path\"."},
      {"not array", duplicates_object,
       "The duplicate group member \"duplicates\" is not an array."},
      {"boolean", summary_hidden, "The scan summary member \"include_hidden\" is not a boolean."},
      {"map value", summary_counts,
       "The scan summary member \"files_by_extension\" is not an integer."},
      {"not object", Json::array(), "The file record is not a JSON object."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    try {
      // The reader is chosen by a key that only one form has, so a case must not erase its own
      // group_id or scan_id. The bare array contains neither key and goes to the file record
      // reader.
      if (c.json.contains("group_id")) {
        duplicate_group_from_json(c.json);
      } else if (c.json.contains("scan_id")) {
        scan_summary_from_json(c.json);
      } else {
        file_record_from_json(c.json);
      }
      // Reached only when the reader accepted the bad input; without it such a case would pass
      // silently.
      ADD_FAILURE() << "no error";
    } catch (const ValidationError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}
}  // namespace quillmere
