/*
 * Writes JSON text piece by piece to a sink and parses JSON text back into values. Each writer
 * call builds its separator, indent and own text in one buffer and passes that on when complete; a
 * stack of open containers decides on commas and indent. Strings are escaped to pure ASCII, and
 * the decoder that finds their code points also serves the UTF-8 check made before parsing. File
 * output is gathered in memory and handed to stdio in larger pieces, so a failure may surface only
 * at a later write or at the flush.
 */
#include "foundation/json_writer.h"

#include <cerrno>
#include <charconv>

#include "foundation/byte_scan.h"
#include "foundation/errors.h"

namespace quillmere {
namespace {
constexpr std::size_t FILE_BUFFER_LIMIT = 1 << 16;
constexpr char HEX_DIGITS[] = "0123456789abcdef";

void append_u_escape(std::string& out, unsigned unit) {
  out += "\\u";
  out += HEX_DIGITS[(unit >> 12) & 0xf];
  out += HEX_DIGITS[(unit >> 8) & 0xf];
  out += HEX_DIGITS[(unit >> 4) & 0xf];
  out += HEX_DIGITS[unit & 0xf];
}

// Length of the UTF-8 sequence at text[i] and its code point; 0 when the bytes there are not
// a well-formed sequence (overlong forms, surrogates and values past U+10FFFF included).
// `reason` then names the fault in the words of a UTF-8 decoder.
std::size_t next_code_point(std::string_view text, std::size_t i, char32_t& code_point,
                        const char** reason) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned lead = byte(i);
  std::size_t length;
  // The second byte's range excludes what the lead byte alone cannot: below 0xa0 after 0xe0, or
  // below 0x90 after 0xf0, the form would be overlong; above 0x8f after 0xf4 it would pass
  // U+10FFFF.
  unsigned low = 0x80, high = 0xbf;  // allowed range of the second byte
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code_point = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code_point = lead & 0x0f;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    *reason = "invalid start byte";
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    // The end is tested byte by byte, so a wrong byte is reported ahead of a missing one: "\xe2("
    // is an invalid continuation, "\xe2\x82" an unexpected end.
    if (i + k >= text.size()) {
      *reason = "unexpected end of data";
      return 0;
    }
    const unsigned next = byte(i + k);
    if (k == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xbf)) {
      *reason = "invalid continuation byte";
      return 0;
    }
    // Each continuation byte adds six bits: for e2 82 ac the value goes from 0x2 to 0x82 to
    // 0x20ac.
    code_point = (code_point << 6) | (next & 0x3f);
  }
  return length;
}

// `position` is where the faulty sequence starts, so the byte named is its lead byte even when a
// later byte is the wrong one.
std::string describe_utf8_fault(std::string_view text, std::size_t position, const char* reason) {
  char byte_text[8];
  std::snprintf(byte_text, sizeof byte_text, "0x%02x", static_cast<unsigned char>(text[position]));
  return std::string("'utf-8' codec can't decode byte ") + byte_text + " in position " +
         std::to_string(position) + ": " + reason;
}

// Appends `text` as a quoted JSON string in the file format.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Copy runs of printable ASCII that need no escape in one piece.
    const std::size_t run = i + plain_ascii_run(text.data() + i, text.data() + text.size());
    out.append(text.data() + i, run - i);
    i = run;
    if (i == text.size()) break;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      default: break;
    }
    char32_t code_point = 0;
    const char* reason = nullptr;
    const std::size_t length = next_code_point(text, i, code_point, &reason);
    // On a throw, `out` keeps what was appended so far, opening quote included. JsonWriter copes
    // because start_value() clears its buffer.
    if (length == 0) throw ValidationError(describe_utf8_fault(text, i, reason));
    if (code_point >= 0x10000) {
      // U+1F600 leaves the offset 0xf600, whose upper ten bits give 0xd83d and lower ten 0xde00.
      const char32_t offset = code_point - 0x10000;
      append_u_escape(out, 0xd800 + (offset >> 10));
      append_u_escape(out, 0xdc00 + (offset & 0x3ff));
    } else {
      append_u_escape(out, code_point);
    }
    i += length;
  }
  out += '"';
}
}  // namespace

std::optional<std::string> utf8_error(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t code_point = 0;
    const char* reason = nullptr;
    const std::size_t length = next_code_point(text, i, code_point, &reason);
    if (length == 0) return describe_utf8_fault(text, i, reason);
    i += length;
  }
  return std::nullopt;
}

FileSink::FileSink(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}

// The flush uses `file_`, so the sink must be destroyed before the owner closes the file.
FileSink::~FileSink() {
  try {
    flush();
  } catch (const std::exception&) {
    // A destructor cannot report it; callers that care call flush() themselves.
  }
}

void FileSink::write(std::string_view text) {
  buffer_.append(text);
  // The limit is a threshold, not a cap: a long text is appended whole first and then written
  // together with what was waiting.
  if (buffer_.size() >= FILE_BUFFER_LIMIT) write_buffer();
}

void FileSink::write_buffer() {
  if (buffer_.empty()) return;
  // fwrite need not set errno on a short write, so it is zeroed to keep an old value from being
  // reported, and EIO stands in when it stays zero.
  errno = 0;
  const std::size_t written = std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
  const int error_number = errno;
  const bool complete = written == buffer_.size();
  // Emptied before the throw, so that a later flush, such as the destructor's, does not send the
  // same bytes again.
  buffer_.clear();
  if (!complete) throw_os_error(error_number ? error_number : EIO, path_);
}

void FileSink::flush() {
  write_buffer();
  errno = 0;
  if (std::fflush(file_) != 0) throw_os_error(errno ? errno : EIO, path_);
}

void append_json_string(std::string& out, std::string_view text) { append_quoted(out, text); }

JsonWriter::JsonWriter(JsonSink& sink) : sink_(sink) {}

// Puts into the buffer what must precede a value or a key. Directly after a key, or at the top
// level, that is nothing; otherwise it is a comma unless the container is still empty, then a line
// break and two spaces for each open container.
void JsonWriter::start_value() {
  buffer_.clear();
  if (after_key_ || stack_.empty()) return;
  if (!stack_.back().empty) buffer_ += ',';
  buffer_ += '\n';
  buffer_.append(stack_.size() * 2, ' ');
}

void JsonWriter::finish_value() {
  after_key_ = false;
  if (!stack_.empty()) stack_.back().empty = false;
  sink_.write(buffer_);
}

void JsonWriter::close_container(char bracket) {
  // Read before the pop removes the level. The indent then uses the reduced depth, which lines the
  // bracket up with the line that opened the container; an empty one closes right after its
  // opening bracket. A container must be open here.
  const bool was_empty = stack_.back().empty;
  stack_.pop_back();
  buffer_.clear();
  if (!was_empty) {
    buffer_ += '\n';
    buffer_.append(stack_.size() * 2, ' ');
  }
  buffer_ += bracket;
  sink_.write(buffer_);
}

void JsonWriter::begin_object() {
  start_value();
  buffer_ += '{';
  // Runs before the push, so it marks the parent as no longer empty and leaves the new level
  // empty. Pushing first would put a comma before the first member.
  finish_value();
  stack_.push_back({true, true});
}

void JsonWriter::begin_array() {
  start_value();
  buffer_ += '[';
  finish_value();
  stack_.push_back({false, true});
}

void JsonWriter::end_object() { close_container('}'); }

void JsonWriter::end_array() { close_container(']'); }

// Needs an open object, since it uses the top of the stack. A name that is not valid UTF-8 throws
// before anything reaches the sink; `after_key_` then makes the next value follow on the same
// line.
void JsonWriter::key(std::string_view name) {
  start_value();
  append_quoted(buffer_, name);
  buffer_ += ": ";
  stack_.back().empty = false;
  sink_.write(buffer_);
  after_key_ = true;
}

void JsonWriter::value(std::string_view text) {
  start_value();
  append_quoted(buffer_, text);
  finish_value();
}

void JsonWriter::value(std::int64_t number) {
  start_value();
  // The longest 64-bit number takes 20 characters, sign included, so the conversion always fits
  // and its error code need not be checked.
  char digits[24];
  buffer_.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
  finish_value();
}

void JsonWriter::value(std::uint64_t number) {
  start_value();
  char digits[24];
  buffer_.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
  finish_value();
}

void JsonWriter::value(double number) {
  start_value();
  // nlohmann writes the shortest text that reads back the same, with ".0" for whole numbers
  // (1.5, 100.0) so that they read back as fractions; not-a-number and infinities become null.
  buffer_ += Json(number).dump();
  finish_value();
}

void JsonWriter::value(bool flag) {
  start_value();
  buffer_ += flag ? "true" : "false";
  finish_value();
}

void JsonWriter::null() {
  start_value();
  buffer_ += "null";
  finish_value();
}

void JsonWriter::value(const std::optional<std::string>& text) {
  if (text) {
    value(std::string_view(*text));
  } else {
    null();
  }
}

// Walks the value recursively through the same calls a streaming caller makes, so both forms share
// layout and depth. Signed and unsigned integers stay apart, which keeps numbers above the signed
// range intact. If a nested binary value throws, the text before it has already gone to the sink.
void JsonWriter::value(const Json& json) {
  switch (json.type()) {
    case Json::value_t::object:
      begin_object();
      for (const auto& [name, member] : json.items()) {
        key(name);
        value(member);
      }
      end_object();
      break;
    case Json::value_t::array:
      begin_array();
      for (const Json& element : json) value(element);
      end_array();
      break;
    case Json::value_t::string:
      value(std::string_view(json.get_ref<const std::string&>()));
      break;
    case Json::value_t::boolean:
      value(json.get<bool>());
      break;
    case Json::value_t::number_integer:
      value(json.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned:
      value(json.get<std::uint64_t>());
      break;
    case Json::value_t::number_float:
      value(json.get<double>());
      break;
    case Json::value_t::binary:
      throw Error("Binary values have no JSON text.");
    case Json::value_t::null:
    case Json::value_t::discarded:
      null();
      break;
  }
}

std::string json_text(const Json& json) {
  StringSink sink;
  JsonWriter writer(sink);
  writer.value(json);
  // text() returns a reference, so without the move the whole text would be copied.
  return std::move(sink.text());
}

Json parse_json(std::string_view text, const std::string& invalid_message) {
  // Checked first, so bad UTF-8 is reported with its byte and position even when the caller
  // supplied a message of its own.
  if (auto fault = utf8_error(text)) throw ValidationError(*fault);
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    // parse_error for malformed text, out_of_range for a number no double can hold (1e400):
    // both mean the text cannot be read as our JSON.
    if (!invalid_message.empty()) throw ValidationError(invalid_message);
    // Drop nlohmann's "[json.exception.parse_error.101] " prefix; keep the description.
    std::string description = e.what();
    const std::size_t prefix_end = description.find("] ");
    if (prefix_end != std::string::npos) description.erase(0, prefix_end + 2);
    throw ValidationError("Invalid JSON: " + description);
  }
}
}  // namespace quillmere
