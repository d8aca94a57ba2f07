#include "foundation/csv_writer.h"

#include "foundation/byte_scan.h"

namespace quillmere {
CsvWriter::CsvWriter(JsonSink& sink) : sink_(sink) { sink_.write("\xEF\xBB\xBF"); }

namespace {
void append_field(std::string& line, std::string_view field) {
  if (run_without(field, ",\"\r\n") == field.size()) {
    line.append(field);
    return;
  }
  // Quoted, each quote doubled; the runs between quotes are copied whole.
  line += '"';
  for (std::size_t at = 0;;) {
    const std::size_t quote = field.find('"', at);
    line.append(field.substr(at, quote == std::string_view::npos ? quote : quote + 1 - at));
    if (quote == std::string_view::npos) break;
    line += '"';
    at = quote + 1;
  }
  line += '"';
}
}  // namespace

void CsvWriter::row(std::initializer_list<std::string_view> fields) {
  line_.clear();
  // A row of one empty field is written as "" so that it is not read back as no row at all.
  if (fields.size() == 1 && fields.begin()->empty()) {
    line_ = "\"\"";
  } else {
    bool first = true;
    for (std::string_view field : fields) {
      if (!first) line_ += ',';
      first = false;
      append_field(line_, field);
    }
  }
  line_ += "\r\n";
  sink_.write(line_);
}

std::string csv_field(std::string_view field) {
  std::string quoted;
  append_field(quoted, field);
  return quoted;
}
}  // namespace quillmere
