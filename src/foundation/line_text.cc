#include "foundation/line_text.h"

#include <algorithm>

namespace quillmere {
namespace {
bool breaks_line(char c) {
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
      line += HEX[byte >> 4];
      line += HEX[byte & 0xf];
    }
  }
}
}  // namespace quillmere
