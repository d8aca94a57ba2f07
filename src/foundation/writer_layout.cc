/*
 * Matches a report's text byte for byte against one fixed layout, with set member order, line
 * breaks and indents, instead of parsing it as JSON. LayoutCursor walks the text with one shared
 * position: a step that matches moves past its piece and returns true, and the && chains stop at
 * the first that does not. A failed step may leave the position partway, so false ends the match.
 * report_in_writer_layout drives the walk and notes tokens, the summary and the offsets of both
 * lists.
 */
#include "foundation/writer_layout.h"

#include <cstring>

#include "foundation/json_writer.h"

namespace quillmere {
namespace {
constexpr std::string_view SPACES = "                                                                ";
// The largest number of 18 digits, 999999999999999999, is below 2^63, so a matched integer fits a
// signed 64-bit type; 19 digits might not.
constexpr std::size_t MAX_DIGITS = 18;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Leaves the position alone on a mismatch, which lets callers try alternatives such as
// literal("null") || integer(false) from the same place.
bool LayoutCursor::literal(std::string_view expected) {
  if (text_.size() - position_ < expected.size()) return false;
  if (std::memcmp(text_.data() + position_, expected.data(), expected.size()) != 0) return false;
  position_ += expected.size();
  return true;
}

bool LayoutCursor::spaces(std::size_t count) {
  return count <= SPACES.size() && literal(SPACES.substr(0, count));
}

// For indent 2 and key phase this expects a comma, a line break, two spaces, the quoted key, a
// colon and one space.
bool LayoutCursor::member(std::size_t indent, std::string_view key, bool first) {
  if (!first && !literal(",")) return false;
  return literal("\n") && spaces(indent) && literal("\"") && literal(key) && literal("\": ");
}

bool LayoutCursor::closing(std::size_t indent, char bracket) {
  return literal("\n") && spaces(indent) && literal(std::string_view(&bracket, 1));
}

// The token is the text between the quotes with its escapes still in place; its flag tells
// decoded_text whether there is anything to decode.
bool LayoutCursor::string(LayoutToken* token) {
  if (!literal("\"")) return false;
  const std::size_t start = position_;
  bool escaped = false;
  for (;;) {
    if (position_ == text_.size()) return false;
    const unsigned char c = static_cast<unsigned char>(text_[position_]);
    if (c == '"') break;
    if (c == '\\') {
      // escape() moves past the whole sequence, so the quote in \" is not taken for the end of the
      // string.
      if (!escape()) return false;
      escaped = true;
      continue;
    }
    // The writer escapes control characters and everything beyond ASCII; raw bytes of that
    // kind come from another hand, and with them the question of UTF-8.
    if (c < 0x20 || c >= 0x7f) return false;
    ++position_;
  }
  if (token) *token = {text_.substr(start, position_ - start), escaped};
  ++position_;
  return true;
}

bool LayoutCursor::hex_unit(unsigned& unit) {
  if (text_.size() - position_ < 6 || text_[position_] != '\\' || text_[position_ + 1] != 'u') {
    return false;
  }
  unit = 0;
  for (std::size_t i = 2; i < 6; ++i) {
    const int digit = hex_value(text_[position_ + i]);
    if (digit < 0) return false;
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  position_ += 6;
  return true;
}

// The escapes JSON allows; a \u escape of a surrogate must be the high half of a pair.
bool LayoutCursor::escape() {
  if (text_.size() - position_ < 2) return false;
  const char kind = text_[position_ + 1];
  if (kind != 'u') {
    // strchr also finds the null that ends its list, so a null byte has to be ruled out first.
    if (kind == '\0' || std::strchr("\"\\/bfnrt", kind) == nullptr) return false;
    position_ += 2;
    return true;
  }
  unsigned unit = 0;
  if (!hex_unit(unit)) return false;
  if (unit >= 0xdc00 && unit <= 0xdfff) return false;
  if (unit < 0xd800 || unit > 0xdbff) return true;
  unsigned low = 0;
  return hex_unit(low) && low >= 0xdc00 && low <= 0xdfff;
}

bool LayoutCursor::integer(bool allow_negative, LayoutToken* token) {
  const std::size_t start = position_;
  if (allow_negative) literal("-");
  const std::size_t digits_start = position_;
  while (position_ < text_.size() && is_digit(text_[position_])) ++position_;
  const std::size_t digits = position_ - digits_start;
  if (digits == 0 || digits > MAX_DIGITS) return false;
  // A lone 0 passes but 007 does not, as JSON allows no leading zeros.
  if (digits > 1 && text_[digits_start] == '0') return false;
  // A fraction or an exponent makes another kind of number; the caller's next literal (a comma
  // or a line end) refuses it.
  if (token) *token = {text_.substr(start, position_ - start), false};
  return true;
}

bool LayoutCursor::file_record(std::size_t indent) {
  const std::size_t inner = indent + 2;
  return literal("{") &&
         member(inner, "path", true) && string() &&
         member(inner, "name") && string() &&
         member(inner, "normalized_name") && string() &&
         member(inner, "extension") && string() &&
         member(inner, "size_bytes") && integer(true) &&
         member(inner, "created_at") && string() &&
         member(inner, "modified_at") && string() &&
         member(inner, "accessed_at") && string() &&
         member(inner, "inode") && (literal("null") || integer(false)) &&
         member(inner, "is_symlink") && (literal("false") || literal("true")) &&
         member(inner, "sha256") && (literal("null") || string()) &&
         closing(indent, '}');
}

// A list of records; with `paths`, each record's path token is noted.
bool LayoutCursor::file_record_list(std::size_t indent, std::vector<LayoutToken>* paths) {
  return list(indent, [&](std::size_t element_indent) {
    if (!paths) return file_record(element_indent);
    // The path is the record's first member: read it, then check the whole record from its start.
    const std::size_t start = position_;
    LayoutToken path;
    if (!literal("{") || !member(element_indent + 2, "path", true) || !string(&path)) return false;
    // Noted before the rest of the record is checked, so after a failure the list may hold the
    // path of a record that did not match.
    paths->push_back(path);
    position_ = start;
    return file_record(element_indent);
  });
}

bool LayoutCursor::duplicate_group(std::size_t indent, GroupTokens* tokens) {
  const std::size_t inner = indent + 2;
  // Without tokens the strings land in this local and are dropped, so one chain serves both kinds
  // of caller.
  GroupTokens ignored;
  GroupTokens& out = tokens ? *tokens : ignored;
  return literal("{") &&
         member(inner, "group_id", true) && string(&out.group_id) &&
         member(inner, "classification") && string(&out.classification) &&
         member(inner, "confidence") && integer(true, &out.confidence) &&
         member(inner, "reason") && string() &&
         member(inner, "recommended_action") && string() &&
         member(inner, "actual") && file_record(inner) &&
         member(inner, "duplicates") && file_record_list(inner, tokens ? &out.duplicate_paths : nullptr) &&
         member(inner, "candidates") && file_record_list(inner, nullptr) &&
         member(inner, "duplicate_bytes") && integer(true) &&
         closing(indent, '}');
}

bool LayoutCursor::cleanup_candidate(std::size_t indent) {
  const std::size_t inner = indent + 2;
  return literal("{") &&
         member(inner, "candidate_id", true) && string() &&
         member(inner, "classification") && string() &&
         member(inner, "confidence") && integer(true) &&
         member(inner, "reason") && string() &&
         member(inner, "recommended_action") && string() &&
         member(inner, "record") && file_record(inner) &&
         member(inner, "candidate_bytes") && integer(true) &&
         closing(indent, '}');
}

// Matches only the two ends of the object and hands over what lies between, braces included,
// without checking it.
bool LayoutCursor::object_up_to_closing(std::size_t indent, std::string_view& object) {
  const std::size_t start = position_;
  if (!literal("{}")) {
    if (!literal("{\n")) return false;
    // With indent 2 this finds a line break, two spaces and a brace; a nested object's brace sits
    // deeper, so a third space stands where the brace should be.
    std::string closing_line = "\n" + std::string(indent, ' ') + "}";
    const std::size_t closing = text_.find(closing_line, start);
    if (closing == std::string_view::npos) return false;
    position_ = closing + closing_line.size();
  }
  object = text_.substr(start, position_ - start);
  return true;
}

// Groups are appended to whatever the vector holds, each before it is matched. When the result is
// false, layout and groups may be partly filled and must not be used.
bool report_in_writer_layout(std::string_view text, ReportLayout& layout,
                             std::vector<GroupTokens>* groups) {
  LayoutCursor cursor(text);
  const auto group = [&](std::size_t indent) {
    if (!groups) return cursor.duplicate_group(indent);
    groups->emplace_back();
    return cursor.duplicate_group(indent, &groups->back());
  };
  const auto candidate = [&](std::size_t indent) { return cursor.cleanup_candidate(indent); };
  if (!cursor.literal("{") || !cursor.member(2, "scan_id", true) || !cursor.string(&layout.scan_id) ||
      !cursor.member(2, "phase") || !cursor.string() || !cursor.member(2, "summary") ||
      !cursor.object_up_to_closing(2, layout.summary) || !cursor.member(2, "groups")) {
    return false;
  }
  // member() has just passed the key, so this offset is where the list value itself starts.
  layout.groups_begin = cursor.position();
  if (!cursor.list(2, group)) return false;
  layout.groups_end = cursor.position();
  if (!cursor.member(2, "cleanup_candidates")) return false;
  layout.cleanup_candidates_begin = cursor.position();
  if (!cursor.list(2, candidate)) return false;
  layout.cleanup_candidates_end = cursor.position();
  return cursor.member(2, "note") && cursor.string() && cursor.closing(0, '}') && cursor.at_end();
}

std::string decoded_text(const LayoutToken& token) {
  if (!token.escaped) return std::string(token.text);
  std::string quoted;
  quoted.reserve(token.text.size() + 2);
  quoted += '"';
  quoted += token.text;
  quoted += '"';
  return Json::parse(quoted).get<std::string>();
}
}  // namespace quillmere
