#include "detection/names.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/paths.h"

namespace quillmere {
bool is_name_space(char32_t c) {
  if (c <= 0x20) return (c >= 0x09 && c <= 0x0d) || c >= 0x1c;
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 ||
         c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

bool is_decimal_digit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

std::size_t digit_run_start(const std::u32string& s, std::size_t end) {
  while (end > 0 && is_decimal_digit(s[end - 1])) --end;
  return end;
}

namespace {
bool is_bracket_open(char32_t c) { return c == '(' || c == '['; }
bool is_bracket_close(char32_t c) { return c == ')' || c == ']'; }

// Start of the whitespace run that ends at `end` (end itself when there is none).
std::size_t space_run_start(const std::u32string& s, std::size_t end) {
  while (end > 0 && is_name_space(s[end - 1])) --end;
  return end;
}

// Whether the ASCII word `word` ends at `end`.
bool word_ends_at(const std::u32string& s, std::size_t end, std::string_view word) {
  if (end < word.size()) return false;
  const std::size_t start = end - word.size();
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (s[start + k] != static_cast<char32_t>(word[k])) return false;
  }
  return true;
}

constexpr std::size_t NO_MATCH = std::u32string::npos;

// The patterns below are anchored at the end, so each has one match at most; these return
// where the leftmost match starts, which takes in every whitespace that the leading \s* or \s+
// can reach.

// "\s*[\(\[]\d+[\)\]]\s*$"
std::size_t bracketed_copy_number(const std::u32string& s) {
  const std::size_t close_end = space_run_start(s, s.size());
  if (close_end == 0 || !is_bracket_close(s[close_end - 1])) return NO_MATCH;
  const std::size_t digits_start = digit_run_start(s, close_end - 1);
  if (digits_start == close_end - 1) return NO_MATCH;
  if (digits_start == 0 || !is_bracket_open(s[digits_start - 1])) return NO_MATCH;
  return space_run_start(s, digits_start - 1);
}

// "\s+(copy|duplicate)(\s+\d+)?$"
std::size_t trailing_copy_marker(const std::u32string& s) {
  std::size_t word_end = s.size();
  const std::size_t digits_start = digit_run_start(s, word_end);
  if (digits_start < word_end) {  // only the optional number can end in a digit
    word_end = space_run_start(s, digits_start);
    if (word_end == digits_start) return NO_MATCH;
  }
  std::size_t word_start;
  if (word_ends_at(s, word_end, "copy")) {
    word_start = word_end - 4;
  } else if (word_ends_at(s, word_end, "duplicate")) {
    word_start = word_end - 9;
  } else {
    return NO_MATCH;
  }
  const std::size_t start = space_run_start(s, word_start);
  return start == word_start ? NO_MATCH : start;
}

// "\s+version\s+copy$"
std::size_t trailing_version_copy(const std::u32string& s) {
  if (!word_ends_at(s, s.size(), "copy")) return NO_MATCH;
  const std::size_t version_end = space_run_start(s, s.size() - 4);
  if (version_end == s.size() - 4 || !word_ends_at(s, version_end, "version")) return NO_MATCH;
  const std::size_t start = space_run_start(s, version_end - 7);
  return start == version_end - 7 ? NO_MATCH : start;
}

void trim(std::u32string& s) {
  s.resize(space_run_start(s, s.size()));
  std::size_t start = 0;
  while (start < s.size() && is_name_space(s[start])) ++start;
  s.erase(0, start);
}

// Every whitespace run becomes one blank, then both ends are trimmed.
void collapse_and_trim(std::u32string& s) {
  std::size_t out = 0;
  bool in_space = false;
  for (const char32_t c : s) {
    if (is_name_space(c)) {
      in_space = true;
      continue;
    }
    if (in_space && out > 0) s[out++] = U' ';
    in_space = false;
    s[out++] = c;
  }
  s.resize(out);
}

bool cut_at(std::u32string& s, std::size_t start) {
  if (start == NO_MATCH) return false;
  s.resize(start);
  return true;
}
}  // namespace

namespace {
bool is_ascii(std::u32string_view text) {
  bool ascii = true;
  for (const char32_t c : text) ascii = ascii && c < 0x80;
  return ascii;
}

void lower_ascii(std::u32string& text) {
  for (char32_t& c : text) {
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  }
}

// Brings the text to NFC, so that a name stored decomposed (as some volumes store names) reads
// as the same name composed.
void compose(std::u32string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return;
  icu::UnicodeString source;
  for (const char32_t c : text) source.append(static_cast<UChar32>(c));
  if (nfc->isNormalized(source, status) || U_FAILURE(status)) return;
  const icu::UnicodeString composed = nfc->normalize(source, status);
  if (U_FAILURE(status)) return;
  text.clear();
  for (int32_t k = 0; k < composed.length();) {
    const UChar32 c = composed.char32At(k);
    k += U16_LENGTH(c);
    text.push_back(static_cast<char32_t>(c));
  }
}

std::u32string lower_with_icu(std::u32string_view text) {
  std::u16string source;
  source.reserve(text.size() + 8);
  for (const char32_t c : text) {
    if (c < 0x10000) {
      source.push_back(static_cast<char16_t>(c));
    } else {
      source.push_back(static_cast<char16_t>(U16_LEAD(c)));
      source.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  std::u16string target(source.size() + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = u_strToLower(target.data(), static_cast<int32_t>(target.size()), source.data(),
                                static_cast<int32_t>(source.size()), "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    target.assign(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    length = u_strToLower(target.data(), length, source.data(), static_cast<int32_t>(source.size()),
                          "", &status);
  }
  // Cannot fail on well-formed text; a name is never refused, so keep it as it is.
  if (U_FAILURE(status)) return std::u32string(text);
  std::u32string lowered;
  for (int32_t k = 0; k < length;) {
    UChar32 c;
    U16_NEXT(target.data(), k, length, c);
    lowered.push_back(static_cast<char32_t>(c));
  }
  return lowered;
}
}  // namespace

std::u32string lower_case(std::u32string_view text) {
  if (!is_ascii(text)) return lower_with_icu(text);
  std::u32string lowered(text);
  lower_ascii(lowered);
  return lowered;
}

namespace {
std::string encode_utf8(const std::u32string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      char buffer[4];
      int32_t length = 0;
      U8_APPEND_UNSAFE(buffer, length, c);
      out.append(buffer, static_cast<std::size_t>(length));
    }
  }
  return out;
}

void decode_utf8_into(std::string_view text, std::u32string& out) {
  out.clear();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t k = 0; k < length;) {
    if (bytes[k] < 0x80) {
      out.push_back(bytes[k++]);
      continue;
    }
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, k, length, c);
    out.push_back(static_cast<char32_t>(c));
  }
}
}  // namespace

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  decode_utf8_into(text, out);
  return out;
}

std::string normalize_name(std::string_view name) {
  // Working texts kept per thread: a scan normalizes every file's name, and these keep their
  // room from one name to the next.
  thread_local std::u32string text;
  decode_utf8_into(path_stem(name), text);
  if (is_ascii(text)) {
    lower_ascii(text);
  } else {
    compose(text);
    text = lower_with_icu(text);
  }
  for (char32_t& c : text) {
    if (c == '_' || c == '-') c = U' ';
  }
  cut_at(text, bracketed_copy_number(text));
  collapse_and_trim(text);
  // Peel markers from the end, one per step, until a whole round changes nothing. Every match
  // shortens the text, so this ends; a round without a match leaves the collapsed text as it is.
  bool changed;
  do {
    changed = false;
    const std::size_t version_copy = trailing_version_copy(text);
    if (version_copy != NO_MATCH) {
      text.resize(version_copy);
      text += U" version";
      trim(text);
      changed = true;
    }
    if (cut_at(text, trailing_copy_marker(text))) {
      trim(text);
      changed = true;
    }
    if (cut_at(text, bracketed_copy_number(text))) {
      trim(text);
      changed = true;
    }
    if (changed) collapse_and_trim(text);
  } while (changed);
  return encode_utf8(text);
}
namespace {
constexpr std::uint32_t NONE = UINT32_MAX;

// Per-thread working memory of name_similarity; it only grows, so comparing many short
// names allocates nothing after the first calls.
struct SimilarityScratch {
  // Open-addressed index of the right text: code point -> first position, and a chain of
  // the following positions of the same code point in ascending order.
  std::vector<char32_t> slot_keys;
  std::vector<std::uint32_t> slot_heads;
  std::vector<std::uint32_t> slot_counts;
  std::vector<std::uint32_t> next_same;    // per position of right
  std::vector<std::uint32_t> first_match;  // per position of left: its first position in right
  // Run lengths of the seed search, two rows used alternately; a row entry counts only when
  // its stamp is the number of that row, so nothing is cleared between rows or calls.
  std::vector<std::uint32_t> run_length[2];
  std::vector<std::uint64_t> run_stamp[2];
  std::uint64_t row = 2;
  struct Window {
    std::uint32_t alo, ahi, blo, bhi;
  };
  std::vector<Window> pending;
  std::u32string left, right;  // decoded texts of the UTF-8 overload
};

SimilarityScratch& scratch() {
  thread_local SimilarityScratch instance;
  return instance;
}

constexpr char32_t EMPTY_SLOT = 0xffffffff;  // not a code point

std::size_t slot_of(const SimilarityScratch& s, char32_t c) {
  const std::size_t mask = s.slot_keys.size() - 1;
  std::size_t slot = (static_cast<std::uint64_t>(c) * 0x9e3779b97f4a7c15ull >> 32) & mask;
  while (s.slot_keys[slot] != c && s.slot_keys[slot] != EMPTY_SLOT) slot = (slot + 1) & mask;
  return slot;
}

// Indexes `right` and finds, for each position of `left`, the first equal position of
// `right`. Popular code points (only in a right text of 200 or more) are left out.
void build_index(SimilarityScratch& s, std::u32string_view left, std::u32string_view right) {
  std::size_t capacity = 16;
  while (capacity < 2 * right.size()) capacity *= 2;
  s.slot_keys.assign(capacity, EMPTY_SLOT);
  s.slot_heads.resize(capacity);
  s.slot_counts.resize(capacity);
  if (s.next_same.size() < right.size()) s.next_same.resize(right.size());
  for (std::size_t j = right.size(); j-- > 0;) {
    const std::size_t slot = slot_of(s, right[j]);
    if (s.slot_keys[slot] == EMPTY_SLOT) {
      s.slot_keys[slot] = right[j];
      s.slot_heads[slot] = NONE;
      s.slot_counts[slot] = 0;
    }
    s.next_same[j] = s.slot_heads[slot];
    s.slot_heads[slot] = static_cast<std::uint32_t>(j);
    ++s.slot_counts[slot];
  }
  if (right.size() >= 200) {
    const std::size_t limit = right.size() / 100 + 1;
    for (std::size_t slot = 0; slot < capacity; ++slot) {
      if (s.slot_keys[slot] != EMPTY_SLOT && s.slot_counts[slot] > limit) s.slot_heads[slot] = NONE;
    }
  }
  if (s.first_match.size() < left.size()) s.first_match.resize(left.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    const std::size_t slot = slot_of(s, left[i]);
    s.first_match[i] = s.slot_keys[slot] == EMPTY_SLOT ? NONE : s.slot_heads[slot];
  }
  for (int r = 0; r < 2; ++r) {
    if (s.run_length[r].size() < right.size()) {
      s.run_length[r].resize(right.size());
      s.run_stamp[r].resize(right.size(), 0);
    }
  }
}

struct Block {
  std::uint32_t i, j, k;
};

// The longest matching block of left[alo, ahi) and right[blo, bhi): the longest run free of
// popular code points (smallest i, then smallest j among the longest), then extended
// backwards and forwards over equal code points, popular or not.
Block longest_match(SimilarityScratch& s, std::u32string_view a, std::u32string_view b,
                    const SimilarityScratch::Window& w) {
  Block best{w.alo, w.blo, 0};
  ++s.row;  // a gap, so the first row of this window sees no runs of an earlier one
  for (std::uint32_t i = w.alo; i < w.ahi; ++i) {
    const std::uint64_t row = ++s.row;
    std::uint32_t* length = s.run_length[row & 1].data();
    std::uint64_t* stamp = s.run_stamp[row & 1].data();
    const std::uint32_t* previous_length = s.run_length[(row - 1) & 1].data();
    const std::uint64_t* previous_stamp = s.run_stamp[(row - 1) & 1].data();
    for (std::uint32_t j = s.first_match[i]; j != NONE; j = s.next_same[j]) {
      if (j < w.blo) continue;
      if (j >= w.bhi) break;
      const std::uint32_t k =
          (j > w.blo && previous_stamp[j - 1] == row - 1) ? previous_length[j - 1] + 1 : 1;
      length[j] = k;
      stamp[j] = row;
      if (k > best.k) best = {i - k + 1, j - k + 1, k};
    }
  }
  while (best.i > w.alo && best.j > w.blo && a[best.i - 1] == b[best.j - 1]) {
    --best.i;
    --best.j;
    ++best.k;
  }
  while (best.i + best.k < w.ahi && best.j + best.k < w.bhi &&
         a[best.i + best.k] == b[best.j + best.k]) {
    ++best.k;
  }
  return best;
}

// The total length of the matching blocks of the gestalt pattern match.
std::size_t matched_length(SimilarityScratch& s, std::u32string_view a, std::u32string_view b) {
  build_index(s, a, b);
  std::size_t matched = 0;
  s.pending.clear();
  s.pending.push_back(
      {0, static_cast<std::uint32_t>(a.size()), 0, static_cast<std::uint32_t>(b.size())});
  while (!s.pending.empty()) {
    const SimilarityScratch::Window w = s.pending.back();
    s.pending.pop_back();
    const Block block = longest_match(s, a, b, w);
    if (block.k == 0) continue;
    matched += block.k;
    if (w.alo < block.i && w.blo < block.j) s.pending.push_back({w.alo, block.i, w.blo, block.j});
    if (block.i + block.k < w.ahi && block.j + block.k < w.bhi) {
      s.pending.push_back({block.i + block.k, w.ahi, block.j + block.k, w.bhi});
    }
  }
  return matched;
}
}  // namespace

int name_similarity(std::u32string_view left, std::u32string_view right) {
  const std::size_t total = left.size() + right.size();
  if (total == 0) return 100;
  if (left.empty() || right.empty()) return 0;
  const std::size_t matched = matched_length(scratch(), left, right);
  const double ratio = 2.0 * static_cast<double>(matched) / static_cast<double>(total);
  const double scaled = ratio * 100.0;
  const double floor = std::floor(scaled);
  const double fraction = scaled - floor;  // exact: both lie in [0, 100]
  int score = static_cast<int>(floor);
  if (fraction > 0.5 || (fraction == 0.5 && score % 2 == 1)) ++score;  // halves to even
  return score;
}

int name_similarity(std::string_view left, std::string_view right) {
  SimilarityScratch& s = scratch();
  decode_utf8_into(left, s.left);
  decode_utf8_into(right, s.right);
  return name_similarity(std::u32string_view(s.left), std::u32string_view(s.right));
}
}  // namespace quillmere
