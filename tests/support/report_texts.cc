/*
 * Produces report texts and variations of them, the same on every run. Fixed records are put into
 * groups and written through JsonWriter; the other layouts come from parsing that text and dumping
 * it again, or from replacing characters in it. The damage function walks over a text byte by byte
 * and hands altered copies to a callback, picking the alterations with a generator of fixed seed.
 */
#include "support/report_texts.h"

#include <iterator>
#include <random>
#include <regex>

#include "foundation/json_writer.h"
#include "foundation/records.h"

namespace quillmere {
namespace {
// The name is what follows the last slash: "/d/b.jpg" gives "b.jpg", and a path without a slash is
// taken whole, as npos + 1 is 0. The extension is "jpg" whatever the path says.
FileRecord layout_record(const std::string& path, std::int64_t size) {
  FileRecord record;
  record.path = path;
  record.name = path.substr(path.rfind('/') + 1);
  record.normalized_name = record.name;
  record.extension = "jpg";
  record.size_bytes = size;
  record.created_at = record.modified_at = record.accessed_at = "2024-05-01T10:20:30+02:00";
  record.inode = 4242;
  record.sha256 = std::string(64, 'c');
  return record;
}

// `number` should be a single digit: 3 gives "group_003", but 12 would give "group_0012". The
// candidates are the duplicates in order, with the Actual last.
DuplicateGroup layout_group(int number, std::vector<FileRecord> duplicates) {
  DuplicateGroup group;
  group.group_id = "group_00" + std::to_string(number);
  group.classification = CONFIRMED;
  group.confidence = 100;
  group.reason = "Same size and SHA-256 content hash.";
  group.recommended_action = "Keep the Actual file.";
  group.actual = layout_record("/Users/me/Pictures/a" + std::to_string(number) + ".jpg", 10);
  group.duplicates.assign(duplicates.begin(), duplicates.end());
  group.candidates = group.duplicates;
  group.candidates.push_back(group.actual);
  return group;
}

// The report as the report writer writes it.
std::string writer_report(const std::vector<DuplicateGroup>& groups,
                          const std::vector<CleanupCandidate>& candidates) {
  ScanSummary summary;
  summary.scan_id = "2024-05-01_10-20-30";
  summary.completed_at = "2024-05-01T10:21:00+02:00";
  summary.review_folder = "/Users/m\u00e9/Quillmere_Review_2024-05-01_10-20-30";
  summary.files_by_extension = {{"jpg", 3}, {"caf\xc3\xa9", 1}};
  // The literal is split after \xa9 because a hex escape takes in every hex digit that follows,
  // and the "c" of "chargements" is one.
  summary.scan_folders = {"/Users/me/T\xc3\xa9l\xc3\xa9" "chargements"};
  StringSink sink;
  JsonWriter writer(sink);
  // The order of these calls is the order of the members in the text, so changing it changes the
  // layout that the texts stand for.
  writer.begin_object();
  writer.member("scan_id", summary.scan_id);
  writer.member("phase", summary.phase);
  writer.key("summary");
  write_json(writer, summary);
  writer.key("groups");
  writer.begin_array();
  for (const DuplicateGroup& group : groups) write_json(writer, group);
  writer.end_array();
  writer.key("cleanup_candidates");
  writer.begin_array();
  for (const CleanupCandidate& candidate : candidates) write_json(writer, candidate);
  writer.end_array();
  writer.member("note", "Quillmere detects duplicate candidates locally.");
  writer.end_object();
  return sink.text();
}

}  // namespace

std::string varied_writer_report() {
  // One path gathers the characters that are hard to write and read back: a two-byte and a
  // four-byte UTF-8 sequence, quotes, a backslash, a tab and a line feed.
  FileRecord odd = layout_record("/Users/me/Fot\xc3\xb3 \"quoted\" back\\slash\ttab\nline \xf0\x9f\x98\x80.jpg", -1);
  odd.inode.reset();
  odd.sha256.reset();
  odd.is_symlink = true;
  CleanupCandidate candidate;
  candidate.candidate_id = "cleanup_001";
  candidate.classification = OFFICE_TEMP_LOCK_FILE;
  candidate.confidence = 100;
  candidate.reason = "Office lock file.";
  candidate.recommended_action = "Delete it.";
  candidate.record = layout_record("/Users/me/~$report.docx", 162);
  // The groups have one, no and three duplicates, so lists of each of these lengths occur in one
  // report.
  return writer_report({layout_group(1, {odd}), layout_group(2, {}),
                        layout_group(3, {layout_record("/x/1.jpg", 10), layout_record("/x/2.jpg", 10),
                                         layout_record("/x/\x7f.jpg", 10)})},
                       {candidate});
}


std::vector<std::string> writer_reports() {
  const std::string varied = varied_writer_report();
  return {varied, writer_report({}, {}),
          writer_report({layout_group(1, {layout_record("/d/b.jpg", 10)})}, {}),
          // Edited by hand, but still in the layout: an escape in upper case.
          std::regex_replace(varied, std::regex("\\\\u00f3"), "\\u00F3")};
}

// Expects a report with at least two groups, because groups[0] and groups[1] are edited; the
// varied report has three.
std::vector<std::string> hand_edited_reports(const std::string& writer_text) {
  const Json report = Json::parse(writer_text);
  Json reordered = Json::object();
  // Names all six top-level members that the writer emits. A member added to the writer must be
  // added here too, or the reordered copy loses it.
  for (const char* key : {"note", "groups", "summary", "cleanup_candidates", "phase", "scan_id"}) {
    reordered[key] = report[key];
  }
  Json extra_member = report;
  extra_member["groups"][0]["comment"] = "checked by hand";
  Json float_bytes = report;
  float_bytes["groups"][1]["duplicate_bytes"] = 1.5;  // never read, so still usable
  // In the CR LF copy only line ends between tokens change, since a line feed inside a JSON string
  // is written as an escape.
  return {
      report.dump(),
      report.dump(4),
      report.dump(2, ' ', false),  // text beyond ASCII written as UTF-8
      json_text(reordered),
      json_text(extra_member),
      json_text(float_bytes),
      writer_text + "\n",
      std::regex_replace(writer_text, std::regex("\n"), "\r\n"),
  };
}

void for_each_damage(const std::string& text,
                     const std::function<bool(const std::string&, const std::string&)>& check) {
  // The empty piece deletes the byte when it replaces, but changes nothing when it is inserted,
  // and a piece can also equal the byte it replaces. `check` must therefore cope with undamaged
  // text too.
  const std::string pieces[] = {"",      "\"",     "\\",       "0",        "-",         "1",
                                ".",     "e",      "}",        "]",        ",",         "\n",
                                " ",     "x",      "u",        "\x7f",     "\x01",      "\xc3",
                                "\\u",  "\\ud800", "\\udc00", "\\ud83d\\ude00", "\\uD83D",
                                "99999999999999999999", "null"};
  // The standard fixes the sequence of mt19937 for a given seed, so a failure comes back at the
  // same byte with the same piece. Adding a piece to the table changes the picks.
  std::mt19937 random(20240501);
  for (std::size_t position = 0; position < text.size(); ++position) {
    // Two calls for each byte, so a text of 1,000 bytes gives up to 2,000 calls.
    for (const bool insert : {false, true}) {
      const std::string& piece = pieces[random() % std::size(pieces)];
      std::string damaged = text;
      if (insert) {
        damaged.insert(position, piece);
      } else {
        damaged.replace(position, 1, piece);
      }
      // Shows up to 400 bytes around the damage: at byte 500 the excerpt starts at 300, and up to
      // byte 200 it starts at 0.
      const std::string where = std::string(insert ? "inserting" : "replacing with") + " \"" +
                                piece + "\" at byte " + std::to_string(position) + ":\n" +
                                damaged.substr(position > 200 ? position - 200 : 0, 400);
      if (!check(damaged, where)) return;
    }
  }
}
}  // namespace quillmere
