/*
 * Checks that a report loaded from disk is served exactly as the in-memory readers read the same
 * text, and that later changes to the file are handled by kind. The first tests write a text to
 * one file name, load it through the fixture's shared buffer and compare presence, summary and
 * both lists with a reference parse. The last two change the file after a load: bytes changed in
 * place must make each access throw, while a rename over the file or its deletion must leave the
 * answers as they were.
 */
#include "reports/held_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/file_status.h"
#include "support/report_texts.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
namespace fs = std::filesystem;

class HeldReportTest : public TempTreeTest {
 protected:
  // Nullopt is a normal result here, for texts that are not usable reports; callers test it before
  // they touch the report.
  std::optional<LoadedReport> load(const std::string& text) {
    return load_held_report(write("quillmere_report.json", text), buffer);
  }
  ReportBuffer buffer;  // shared by the loads of a test, as by the reports of a loading thread
};

// Empty when the held report serves what the general reader reads in the text.
std::string difference_from_reference(const std::optional<LoadedReport>& loaded,
                                      const std::string& text) {
  // The reference is parsed from the text in memory, so it does not depend on the file, the
  // descriptor or the buffer.
  const std::optional<ServedReport> reference = parse_served_report_generally(text);
  // Past this check both are present or both absent, so testing `loaded` alone also guards the
  // uses of `reference` below.
  if (loaded.has_value() != reference.has_value()) {
    return reference ? "refused a usable report" : "accepted an unusable report";
  }
  // Both readers refused the text, which counts as agreement.
  if (!loaded) return "";
  if (loaded->summary != reference->summary) return "summaries differ";
  // The list is read back from the file at this point, so the file must not have been changed
  // since the load.
  if (loaded->file->groups_answer() != reference->groups_answer) return "groups differ";
  if (loaded->file->cleanup_candidates_answer() != reference->cleanup_candidates_answer) {
    return "cleanup candidates differ";
  }
  return "";
}

TEST_F(HeldReportTest, ServesWhatTheGeneralReaderReadsInTheFile) {
  const std::string varied = varied_writer_report();
  std::vector<std::string> texts = writer_reports();
  for (const std::string& text : hand_edited_reports(varied)) texts.push_back(text);
  // Unusable ones, after larger reports so that the buffer holds older bytes beyond them.
  texts.push_back(varied.substr(0, varied.size() / 2));
  texts.push_back("");
  texts.push_back("[]");
  // The hex escape ends at the brace, which is no hex digit. The text thus ends in 0xC3, which
  // opens a two-byte UTF-8 sequence, and a brace that cannot continue it.
  texts.push_back(varied.substr(0, varied.size() - 1) + "\xc3}");
  // A well-formed object with a summary but neither of the two lists.
  texts.push_back(R"({"summary": {"scan_id": "x", "review_folder": "/r"}})");
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 300));
    EXPECT_EQ(difference_from_reference(load(text), text), "");
  }
}

// Whatever the size of the pieces the file is read and checked in, a piece boundary anywhere
// in a token, an escape, a group or the closing brace: the result is that of the whole text.
TEST_F(HeldReportTest, ReadingInPiecesGivesTheIndexOfTheWholeText) {
  const std::string varied = varied_writer_report();
  std::vector<std::string> texts = writer_reports();
  for (const std::string& text : hand_edited_reports(varied)) texts.push_back(text);
  texts.push_back(varied.substr(0, varied.size() / 2));
  texts.push_back(varied.substr(0, varied.size() - 1));  // no closing brace
  texts.push_back(varied + "\n");                         // text after it
  texts.push_back("");
  texts.push_back(R"({"summary": {"scan_id": "x", "review_folder": "/r"}})");
  // Pieces of one byte put a boundary between any two bytes, so every token and escape is split;
  // the other sizes move the boundaries elsewhere, up to the default size.
  const std::size_t pieces[] = {1, 2, 7, 64, REPORT_READ_PIECE};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 300));
    const std::optional<ServedReport> whole = parse_served_report(text);
    // Written once per text, so every piece size reads the same file.
    const std::string file = write("quillmere_report.json", text);
    for (const std::size_t piece : pieces) {
      SCOPED_TRACE(piece);
      const std::optional<LoadedReport> loaded = load_held_report(file, buffer, piece);
      // A fatal check, because the comparisons below dereference both results.
      ASSERT_EQ(loaded.has_value(), whole.has_value());
      if (!loaded) continue;
      EXPECT_EQ(loaded->summary, whole->summary);
      EXPECT_EQ(loaded->file->groups_answer(), whole->groups_answer);
      EXPECT_EQ(loaded->file->cleanup_candidates_answer(), whole->cleanup_candidates_answer);
    }
  }
}

// Both cases must give nullopt rather than throw. A folder can be opened for reading, so a
// successful open alone does not prove that there is a report.
TEST_F(HeldReportTest, WhatIsNotARegularFileIsNotLoaded) {
  EXPECT_FALSE(load_held_report(path("missing.json"), buffer));
  EXPECT_FALSE(load_held_report(make_dir("folder.json"), buffer));
}

// The file's times come from a clock that moves in steps of a few milliseconds: a change
// within the step of the load would leave them as they were.
void after_a_clock_step() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// Opens without truncating and writes at an offset, so the inode and the other bytes stay. With
// `at` equal to the file's size the write extends the file.
void overwrite(const std::string& file, off_t at, const std::string& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY);
  // A fatal check leaves only this function, which has to return void for it; the calling test
  // goes on.
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

TEST_F(HeldReportTest, AFileChangedInPlaceIsNeverServed) {
  const std::string text = varied_writer_report();
  // "group_" has six characters, so this is the first digit of "002". Writing "9" there gives
  // "902": the same length and still well-formed JSON, so only the file's identity can reveal it.
  const off_t in_groups = static_cast<off_t>(text.find("group_002") + 6);
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> change;
  };
  const Case cases[] = {
      {"same size, other bytes", [&](const std::string& file) { overwrite(file, in_groups, "9"); }},
      {"same size and modification time",
       [&](const std::string& file) {
         struct stat before {};
         ASSERT_EQ(::stat(file.c_str(), &before), 0);
         overwrite(file, in_groups, "9");
         // In the order utimensat expects: access time, then modification time.
         const timespec times[] = {accessed_time(before), modified_time(before)};
         // Size, inode and modification time now match the load again. The status change time
         // cannot be set this way and moves with the call itself, so it is what still gives the
         // change away.
         ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
       }},
      {"appended to", [&](const std::string& file) { overwrite(file, text.size(), "\n"); }},
      {"cut short", [&](const std::string& file) { fs::resize_file(file, text.size() / 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<LoadedReport> loaded = load(text);
    ASSERT_TRUE(loaded);
    after_a_clock_step();
    c.change(path("quillmere_report.json"));
    EXPECT_THROW(loaded->file->check_unchanged(), ReportChangedError);
    EXPECT_THROW(loaded->file->groups_answer(), ReportChangedError);
    EXPECT_THROW(loaded->file->cleanup_candidates_answer(), ReportChangedError);
    // The next case then starts from a new file, not from the one changed here.
    fs::remove(path("quillmere_report.json"));
  }
}

TEST_F(HeldReportTest, AFileRenamedOverOrDeletedIsStillServedAsLoaded) {
  const std::string text = varied_writer_report();
  const std::optional<ServedReport> expected = parse_served_report_generally(text);
  ASSERT_TRUE(expected);
  const std::string file = path("quillmere_report.json");
  // Either change takes the only name from the loaded file, so its link count falls from one to
  // zero. The check has to accept that, as the open descriptor still reaches the same bytes.
  const std::function<void()> changes[] = {
      [&] { fs::rename(write("newer.json", writer_reports()[1]), file); },
      [&] { fs::remove(file); },
  };
  for (const auto& change : changes) {
    const std::optional<LoadedReport> loaded = load(text);
    ASSERT_TRUE(loaded);
    after_a_clock_step();
    change();
    EXPECT_NO_THROW(loaded->file->check_unchanged());
    EXPECT_EQ(loaded->file->groups_answer(), expected->groups_answer);
    EXPECT_EQ(loaded->file->cleanup_candidates_answer(), expected->cleanup_candidates_answer);
  }
}
}  // namespace
}  // namespace quillmere
