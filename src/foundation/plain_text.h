// The small text helpers every subsystem shares: trimming, checking and repairing UTF-8, and
// escaping text for HTML.
#pragma once
#include <string>
#include <string_view>

namespace quillmere {
// Blanks as the ASCII control set knows them: space, tab, line feed, carriage return, form feed
// and vertical tab.
inline constexpr std::string_view ASCII_BLANKS = " \t\n\r\f\v";

// `text` without any byte of `blanks` at either end.
std::string trim_blanks(std::string_view text, std::string_view blanks = ASCII_BLANKS);

// `text` without white space at either end as people type it around a pasted value: ASCII
// blanks and information separators, U+0085, and the Unicode spaces and line and paragraph
// separators. Bytes that are not UTF-8 are no white space.
std::string_view trim_white_space(std::string_view text);

// The value of a hexadecimal digit of either case; -1 for any other character.
int hex_digit_value(char c);

bool is_valid_utf8(std::string_view text);

// How repaired_utf8 writes a maximal invalid subpart of a UTF-8 text.
enum class InvalidUtf8 {
  replacement_character,  // one U+FFFD each, as browsers and the Unicode standard recommend
  hex_escapes,            // each of its bytes as "\xNN", so the bytes can still be told apart
};

// `bytes` with valid UTF-8 kept as it stands and every invalid or cut-off sequence written in
// the given form. Never throws on any input.
std::string repaired_utf8(std::string_view bytes, InvalidUtf8 form);

// What an HTML escape writes for the two quote marks; an empty entity leaves the mark as it is.
// "&", "<" and ">" always become "&amp;", "&lt;" and "&gt;".
struct HtmlQuoteEntities {
  std::string_view double_quote;
  std::string_view apostrophe;
};

// Appends `text` to `out`, escaped for HTML text and quoted attribute values.
void append_html_escaped(std::string& out, std::string_view text, HtmlQuoteEntities quotes);
std::string html_escaped(std::string_view text, HtmlQuoteEntities quotes);
}  // namespace quillmere
