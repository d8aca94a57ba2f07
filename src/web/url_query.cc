#include "web/url_query.h"

#include "foundation/plain_text.h"

namespace quillmere {
std::string decode_form_component(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
      continue;
    }
    if (c == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
        hex_digit_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
      continue;
    }
    bytes += c;
  }
  return repaired_utf8(bytes, InvalidUtf8::replacement_character);
}

QueryValues parse_query(std::string_view query) {
  QueryValues values;
  while (!query.empty()) {
    const std::size_t ampersand = query.find('&');
    const std::string_view pair = query.substr(0, ampersand);
    query = ampersand == std::string_view::npos ? std::string_view() : query.substr(ampersand + 1);
    const std::size_t equals = pair.find('=');
    // Emptiness is judged before decoding, as form decoders do: "path=%20" has a value.
    if (equals == std::string_view::npos || equals + 1 == pair.size()) continue;
    values.emplace(decode_form_component(pair.substr(0, equals)),
                   decode_form_component(pair.substr(equals + 1)));  // keeps the first value
  }
  return values;
}

std::string query_value(const QueryValues& values, std::string_view name) {
  const auto it = values.find(name);
  return it == values.end() ? std::string() : it->second;
}
}  // namespace quillmere
