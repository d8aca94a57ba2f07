// CSV files as users open them in a spreadsheet: UTF-8 with a byte-order mark, comma-separated,
// CR LF after every row, a field quoted only when it holds a comma, a double quote, CR or LF.
#pragma once
#include <string>
#include <vector>
#include "foundation/json_writer.h"

namespace quillmere {
class CsvWriter {
 public:
  explicit CsvWriter(JsonSink& sink);  // writes the byte-order mark at once
  void row(const std::vector<std::string>& fields);

 private:
  JsonSink& sink_;
};
std::string csv_field(const std::string& field);  // quoted when needed
}  // namespace quillmere
