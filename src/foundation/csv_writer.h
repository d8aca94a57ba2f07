// CSV files as users open them in a spreadsheet: UTF-8 with a byte-order mark, comma-separated,
// CR LF after every row, a field quoted only when it holds a comma, a double quote, CR or LF.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include "foundation/json_writer.h"

namespace quillmere {
class CsvWriter {
 public:
  explicit CsvWriter(JsonSink& sink);  // writes the byte-order mark at once
  void row(std::initializer_list<std::string_view> fields);

 private:
  JsonSink& sink_;
  std::string line_;  // reused from row to row
};
std::string csv_field(std::string_view field);  // quoted when needed
}  // namespace quillmere
