/*
 * Checks the exact bytes of single fields through csv_field and of whole rows through CsvWriter
 * into a StringSink.
 */
#include "foundation/csv_writer.h"

#include <gtest/gtest.h>

namespace quillmere {
TEST(CsvWriterTest, FieldsAreQuotedOnlyWhenNeeded) {
  struct Case { const char* field; const char* written; };
  // A lone quote becomes four: the opening one, the quote, its double and the closing one.
  const Case cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"with space", "with space"},
      {"zoë", "zoë"},  // UTF-8 as it is
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"\"\"edge\"", "\"\"\"\"\"edge\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"'single'", "'single'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(csv_field(c.field), c.written);
  }
}

TEST(CsvWriterTest, WritesAByteOrderMarkAndCrLfAfterEveryRow) {
  StringSink sink;
  CsvWriter writer(sink);
  writer.row({"path", "size_bytes", "sha256"});
  writer.row({"/Users/zoë/a,b.txt", "12", ""});
  // A lone empty field is written as two quotes, while the empty last field above leaves nothing
  // after its comma.
  writer.row({""});
  EXPECT_EQ(sink.text(),
            "\xEF\xBB\xBFpath,size_bytes,sha256\r\n"
            "\"/Users/zoë/a,b.txt\",12,\r\n"
            "\"\"\r\n");
}
}  // namespace quillmere
