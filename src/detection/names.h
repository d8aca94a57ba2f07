// File-name normalization and similarity: the matching signal for copies whose names differ
// only by a marker such as "(1)", " copy 2" or " version copy". A normalized name never proves
// that two files are duplicates; it only tells grouping which names look alike.
#pragma once
#include <string>
#include <string_view>

namespace quillmere {
// The name's stem in NFC (a name scores alike composed and decomposed), fully lower-cased
// (Unicode, final sigma), "_" and "-" as blanks, trailing copy markers peeled off, whitespace
// collapsed and trimmed. Input and output are UTF-8; an invalid byte sequence is read as
// U+FFFD. Never throws on any text. Thread-safe.
std::string normalize_name(std::string_view name);

// The Ratcliff/Obershelp gestalt ratio of two texts as an integer 0..100 (ties to even).
// Counts code points; depends on the argument order (only `right` has popular code points).
// Two empty texts score 100. Inputs are UTF-8 (invalid sequences read as U+FFFD). Thread-safe.
int name_similarity(std::string_view left, std::string_view right);
// The same on texts already decoded to code points, for callers that compare one name often.
int name_similarity(std::u32string_view left, std::u32string_view right);

// UTF-8 to code points, each invalid sequence becoming one U+FFFD.
std::u32string decode_utf8(std::string_view text);

// The character classes of the name patterns, shared with the Actual-file ranking:
// whitespace is the 29 code points of bidirectional class WS, B or S or category Zs; a digit
// is a decimal digit of any script (category Nd).
bool is_name_space(char32_t c);
bool is_decimal_digit(char32_t c);
// Start of the run of decimal digits that ends at `end` (end itself when there is none).
std::size_t digit_run_start(const std::u32string& s, std::size_t end);
// Full Unicode lower-casing in the root locale: final sigma in context, and one character
// may become two (U+0130 gives "i" and U+0307).
std::u32string lower_case(std::u32string_view text);
}  // namespace quillmere
