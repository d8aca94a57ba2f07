/*
 * Makes text fit on one line by escaping control characters, and turns such escapes back. Both
 * directions share one format: \n, \r, or \x with two lower-case hex digits.
 */
#include "foundation/line_text.h"

#include <algorithm>

#include "foundation/plain_text.h"

namespace quillmere {
namespace {
bool breaks_line(char c) {
  // Where char is signed, bytes from 0x80 up would be negative and pass as control characters
  // without this cast.
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && byte != '\t') || byte == 0x7f;
}
}  // namespace

void append_single_line(std::string& line, std::string_view text) {
  if (std::none_of(text.begin(), text.end(), breaks_line)) {
    line += text;
    return;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  for (const char c : text) {
    if (!breaks_line(c)) {
      line += c;
    } else if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      const auto byte = static_cast<unsigned char>(c);
      line += "\\x";
      // High half first: 0x1b is written as \x1b.
      line += HEX[byte >> 4];
      line += HEX[byte & 0xf];
    }
  }
}

std::string undo_single_line_escapes(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  // Only the lower-case digits that append_single_line writes.
  const auto hex_value = [](char c) { return c >= 'A' && c <= 'F' ? -1 : hex_digit_value(c); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 'r')) {
      result += text[++i] == 'n' ? '\n' : '\r';
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
               hex_value(text[i + 2]) >= 0 && hex_value(text[i + 3]) >= 0) {
      // For \x1b this gives 1 * 16 + 11 = 27. An incomplete or upper-case escape falls through and
      // is copied as it stands.
      result += static_cast<char>(hex_value(text[i + 2]) * 16 + hex_value(text[i + 3]));
      i += 3;
    } else {
      result += text[i];
    }
  }
  return result;
}
}  // namespace quillmere
