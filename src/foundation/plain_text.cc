/*
 * Trims, checks, repairs and escapes text held as bytes. The UTF-8 functions step through it with
 * ICU's U8_NEXT and U8_PREV, which move the index themselves and set a negative code point for
 * malformed input; the callers rely on that sign. No state is kept between calls.
 */
#include "foundation/plain_text.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstdio>

#include "foundation/byte_scan.h"

namespace quillmere {
namespace {
// A negative code point, ICU's mark for malformed bytes, falls outside every range and so counts
// as no white space.
bool is_white_space(UChar32 c) {
  return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c == 0x85 || c == 0xa0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 ||
         c == 0x202f || c == 0x205f || c == 0x3000;
}
}  // namespace

std::string trim_blanks(std::string_view text, std::string_view blanks) {
  const auto first = text.find_first_not_of(blanks);
  // Nothing but blanks, or empty. Past this point find_last_not_of is sure to find a byte: for " a
  // b " first is 1 and last is 3, giving length 3.
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

// The result is a view into the caller's bytes and lives only as long as they do.
std::string_view trim_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t start = 0;
  while (start < length) {
    // Decoding moves a copy, so start stays in front of a character that is to be kept.
    std::int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (!is_white_space(c)) break;
    start = next;
  }
  std::int32_t end = length;
  while (end > start) {
    std::int32_t previous = end;
    UChar32 c;
    // start is the lower limit, so the backward step cannot enter the part already trimmed.
    U8_PREV(bytes, start, previous, c);
    if (!is_white_space(c)) break;
    end = previous;
  }
  return text.substr(start, end - start);
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string repaired_utf8(std::string_view bytes, InvalidUtf8 form) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::string text;
  text.reserve(bytes.size());
  for (std::int32_t offset = 0; offset < length;) {
    // U8_NEXT consumes at least one byte even when it fails, so the loop ends, and start to offset
    // spans exactly the bad sequence.
    const std::int32_t start = offset;
    UChar32 c = 0;
    U8_NEXT(data, offset, length, c);
    if (c >= 0) {
      text.append(bytes.substr(static_cast<std::size_t>(start),
                               static_cast<std::size_t>(offset - start)));
    } else if (form == InvalidUtf8::replacement_character) {
      text.append("\xEF\xBF\xBD");
    } else {
      for (std::int32_t k = start; k < offset; ++k) {
        // Room for the backslash, "x", two digits and the terminating null.
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", data[k]);
        text += hex;
      }
    }
  }
  return text;
}

void append_html_escaped(std::string& out, std::string_view text, HtmlQuoteEntities quotes) {
  // A mark whose entity is empty is left out of the stops, so it is copied within a run and never
  // reaches the switch.
  const bool double_quote = !quotes.double_quote.empty();
  const bool apostrophe = !quotes.apostrophe.empty();
  const std::string_view stops = double_quote ? (apostrophe ? "&<>\"'" : "&<>\"")
                                              : (apostrophe ? "&<>'" : "&<>");
  for (;;) {
    // Copied in runs: most texts need no entity at all.
    const std::size_t run = run_without(text, stops);
    out.append(text.substr(0, run));
    if (run == text.size()) return;
    switch (text[run]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += quotes.double_quote; break;
      default: out += quotes.apostrophe; break;
    }
    // Drops the run and the one character just replaced.
    text.remove_prefix(run + 1);
  }
}

std::string html_escaped(std::string_view text, HtmlQuoteEntities quotes) {
  std::string out;
  out.reserve(text.size());
  append_html_escaped(out, text, quotes);
  return out;
}
}  // namespace quillmere
