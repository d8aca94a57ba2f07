/*
 * Fixes the exact text of the scan logs: how lists of paths are quoted and escaped, how a line is
 * laid out, and when it reaches the disk. The file tests open real logs in a temporary tree and
 * read them back while the loggers are still open. Failures of the folder and of the device must
 * surface as errors that carry the system's number or text.
 */
#include "scanning/scan_logs.h"

#include <regex>
#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "support/temp_tree.h"

namespace quillmere {
TEST(ScanLogsTest, BracketedListText) {
  struct Case { std::vector<std::string> texts; const char* text; };
  const Case cases[] = {
      {{}, "[]"},
      {{"/Users/me/Downloads", "/Users/me/Desktop"}, "['/Users/me/Downloads', '/Users/me/Desktop']"},
      {{"/it's"}, "[\"/it's\"]"},                   // a single quote alone switches the quotes
      {{"it's \"x\""}, "['it\\'s \"x\"']"},         // both quotes: single, and it is escaped
      {{"a\\b"}, "['a\\\\b']"},
      {{"a\tb\nc\rd"}, "['a\\tb\\nc\\rd']"},
      {{"\x01\x7f"}, "['\\x01\\x7f']"},
      {{"caf\xc3\xa9 \xf0\x9f\x98\x80"}, "['caf\xc3\xa9 \xf0\x9f\x98\x80']"},  // printable: as is
      {{"\xc2\xa0|\xe2\x80\x8b|\xee\x80\x80|\xf3\xb0\x80\x80"},  // NBSP, ZWSP, private use
       "['\\xa0|\\u200b|\\ue000|\\U000f0000']"},
      {{"bad\xff"}, "['bad\\udcff']"},  // a byte that is not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bracketed_list_text(c.texts), c.text);
  }
}

class ScanLogsFileTest : public TempTreeTest {};

TEST_F(ScanLogsFileTest, WritesEachLineAtOnceInTheLoggerFormat) {
  write("04_Logs/scan_log.txt", "earlier line\n");  // appended to, never truncated
  ScanLoggers loggers = configure_scan_loggers("Quillmere_Review_x", path("04_Logs"));
  EXPECT_EQ(loggers.scan->name(), "quillmere.scan.Quillmere_Review_x");
  EXPECT_EQ(loggers.errors->name(), "quillmere.errors.Quillmere_Review_x");
  EXPECT_EQ(loggers.actions->name(), "quillmere.actions.Quillmere_Review_x");
  EXPECT_EQ(loggers.actions->file_path(), path("04_Logs/actions_log.txt"));
  EXPECT_EQ(read("04_Logs/errors_log.txt"), "");  // all three exist from the start

  loggers.scan->info("scan_started folders=['/a b'] include_hidden=False");
  const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4})";  // no colon in the offset
  // No close comes before this read, so a line held back in a buffer would fail it. The pattern
  // must match the whole file, which also rules out extra lines.
  EXPECT_TRUE(std::regex_match(
      read("04_Logs/scan_log.txt"),
      std::regex("earlier line\n" + stamp + " level=INFO event=scan_started folders=\\['/a b'\\] "
                 "include_hidden=False\n")));
  // Unescaped, the line feed would let a file name start a log line of its own.
  loggers.errors->error("scan_error path=/x\nforged kind=unreadable_file message=m");  // a name with a line feed
  EXPECT_TRUE(std::regex_match(
      read("04_Logs/errors_log.txt"),
      std::regex(stamp + " level=ERROR event=scan_error path=/x\\\\nforged kind=unreadable_file message=m\n")));

  loggers.close();
  // The closed logger throws before writing, so the file stays empty.
  EXPECT_THROW(loggers.actions->info("late"), Error);
  EXPECT_EQ(read("04_Logs/actions_log.txt"), "");
}

TEST_F(ScanLogsFileTest, FailuresAreErrorsWithTheSystemText) {
  // A plain file in the parent's place makes creating the folder fail with ENOTDIR.
  write("blocked", "a file where the logs folder belongs");
  try {
    configure_scan_loggers("id", path("blocked/04_Logs"));
    FAIL() << "created a logs folder inside a file";
  } catch (const FileSystemError& e) {
    EXPECT_EQ(e.error_number, ENOTDIR);
  }
  // This device opens normally and refuses each write with ENOSPC, so the constructor succeeds and
  // the error comes from `info`.
  LineLogger full("full", "/dev/full");
  try {
    full.info("line");
    FAIL() << "a line written to a full device was reported as written";
  } catch (const FileSystemError& e) {
    EXPECT_STREQ(e.what(), "[Errno 28] No space left on device: '/dev/full'");
  }
}
}  // namespace quillmere
