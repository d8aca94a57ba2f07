/*
 * Splits a query into pairs, decodes their percent escapes and repairs the bytes into valid UTF-8.
 * parse_query cuts the raw text before decoding, so an encoded "%26" or "%3D" becomes part of a
 * value instead of splitting it. valid_utf8 runs last, over the whole component, because one
 * character may be spread over several escapes.
 */
#include "web/url_query.h"

#include <unicode/utf8.h>
#include <cstdint>

#include "foundation/byte_scan.h"

namespace quillmere {
std::string valid_utf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::string text;
  text.reserve(bytes.size());
  for (std::int32_t offset = 0; offset < length;) {
    const std::int32_t start = offset;
    UChar32 c = 0;
    // Moves offset forward by at least one byte even on invalid input, so the loop ends.
    U8_NEXT_OR_FFFD(data, offset, length, c);
    if (c == 0xFFFD) {
      text.append("\xEF\xBF\xBD");  // an invalid sequence, or a U+FFFD that was there
    } else {
      text.append(bytes.substr(static_cast<std::size_t>(start),
                               static_cast<std::size_t>(offset - start)));
    }
  }
  return text;
}

std::string decode_form_component(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
      continue;
    }
    // Both digits must lie within the text. "%2B" gives 2 * 16 + 11 = 43, a "+", which stays one
    // because decoded bytes are not looked at again.
    if (c == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
        hex_digit_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_digit_value(text[i + 1]) * 16 +
                                 hex_digit_value(text[i + 2]));
      i += 2;
      continue;
    }
    bytes += c;
  }
  return valid_utf8(bytes);
}

QueryValues parse_query(std::string_view query) {
  QueryValues values;
  while (!query.empty()) {
    const std::size_t ampersand = query.find('&');
    const std::string_view pair = query.substr(0, ampersand);
    query = ampersand == std::string_view::npos ? std::string_view() : query.substr(ampersand + 1);
    // Only the first "=" divides: "a=b=c" gives "a" the value "b=c".
    const std::size_t equals = pair.find('=');
    // Emptiness is judged before decoding, as form decoders do: "path=%20" has a value.
    if (equals == std::string_view::npos || equals + 1 == pair.size()) continue;
    values.emplace(decode_form_component(pair.substr(0, equals)),
                   decode_form_component(pair.substr(equals + 1)));  // keeps the first value
  }
  return values;
}

std::string trim_blanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

std::string query_value(const QueryValues& values, std::string_view name) {
  const auto it = values.find(name);
  return it == values.end() ? std::string() : it->second;
}
}  // namespace quillmere
