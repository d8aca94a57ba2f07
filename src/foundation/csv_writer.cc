#include "foundation/csv_writer.h"

namespace quillmere {
CsvWriter::CsvWriter(JsonSink& sink) : sink_(sink) { sink_.write("\xEF\xBB\xBF"); }

void CsvWriter::row(const std::vector<std::string>& fields) {
  std::string line;
  // A row of one empty field is written as "" so that it is not read back as no row at all,
  // as Python's csv module does.
  if (fields.size() == 1 && fields[0].empty()) {
    line = "\"\"";
  } else {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line += ',';
      line += csv_field(fields[i]);
    }
  }
  line += "\r\n";
  sink_.write(line);
}

std::string csv_field(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}
}  // namespace quillmere
