#include "scanning/scan_logs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "foundation/clock.h"
#include "foundation/errors.h"
#include "foundation/line_text.h"
#include "foundation/paths.h"
#include "platform/durable_files.h"
#include "reports/review_folder.h"

namespace quillmere {
namespace {
// Printable: every character but those of the control, format, surrogate, private-use,
// unassigned and separator categories, the plain blank excepted.
bool is_printable(UChar32 c) {
  if (c == ' ') return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    default:
      return true;
  }
}

void append_hex_escape(std::string& out, char letter, std::uint32_t value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\%c%0*x", letter, digits, value);
  out += buffer;
}

void append_escaped(std::string& out, UChar32 c) {
  if (c <= 0xff) {
    append_hex_escape(out, 'x', static_cast<std::uint32_t>(c), 2);
  } else if (c <= 0xffff) {
    append_hex_escape(out, 'u', static_cast<std::uint32_t>(c), 4);
  } else {
    append_hex_escape(out, 'U', static_cast<std::uint32_t>(c), 8);
  }
}

// One text as a quoted literal: single quotes unless the text holds a single quote and no
// double quote. A byte that is not UTF-8 shows as the lone surrogate \udcXX, which is how a
// file name that does not decode reads elsewhere in such lists.
std::string quoted_text(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out(1, quote);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  while (offset < length) {
    const std::int32_t start = offset;
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    if (c < 0) {
      offset = start + 1;  // one undecodable byte at a time
      append_escaped(out, 0xdc00 + bytes[start]);
    } else if (c == '\\' || c == quote) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x80 ? (c < ' ' || c == 0x7f) : !is_printable(c)) {
      append_escaped(out, c);
    } else {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    }
  }
  out += quote;
  return out;
}
}  // namespace

LineLogger::LineLogger(std::string name, std::string file_path)
    : name_(std::move(name)), file_path_(std::move(file_path)) {
  // Close-on-exec: the server starts helper programs, which must not inherit the logs.
  fd_ = ::open(file_path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) throw_os_error(errno, file_path_);
}

LineLogger::~LineLogger() { close(); }

void LineLogger::info(std::string_view message) { write_line("INFO", message); }
void LineLogger::error(std::string_view message) { write_line("ERROR", message); }

void LineLogger::close() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void LineLogger::write_line(std::string_view level, std::string_view message) {
  std::string line = log_timestamp(now_local());
  line.reserve(line.size() + message.size() + 24);
  line += " level=";
  line += level;
  line += " event=";
  append_single_line(line, message);
  line += '\n';
  std::lock_guard lock(mutex_);
  if (fd_ < 0) throw Error("The log file " + file_path_ + " is already closed.");
  // Written straight to the descriptor: each line reaches the file before the call returns.
  if (const int error = write_all(fd_, line)) throw_os_error(error, file_path_);
}

ScanLoggers configure_scan_loggers(const std::string& id, const std::string& logs_folder) {
  std::error_code error;
  std::filesystem::create_directories(logs_folder, error);
  if (error) throw_os_error(error.value(), logs_folder);
  ScanLoggers loggers;
  loggers.scan = std::make_shared<LineLogger>("quillmere.scan." + id, join_path(logs_folder, SCAN_LOG_FILE));
  loggers.errors =
      std::make_shared<LineLogger>("quillmere.errors." + id, join_path(logs_folder, ERRORS_LOG_FILE));
  loggers.actions =
      std::make_shared<LineLogger>("quillmere.actions." + id, join_path(logs_folder, ACTIONS_LOG_FILE));
  return loggers;
}

void ScanLoggers::close() {
  for (const auto* logger : {&scan, &errors, &actions}) {
    if (*logger) (*logger)->close();
  }
}

std::string bracketed_list_text(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted_text(texts[i]);
  }
  out += ']';
  return out;
}
}  // namespace quillmere
