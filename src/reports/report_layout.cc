#include "reports/report_layout.h"

#include <algorithm>
#include <cstring>

#include "foundation/byte_scan.h"
#include "foundation/json_writer.h"
#include "foundation/plain_text.h"
#include "foundation/records.h"

namespace quillmere {
namespace {
constexpr std::string_view SPACES = "                                                                ";
constexpr std::size_t MAX_DIGITS = 18;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The member lines of one kind of object at one indent, ",\n" + indent + "\"key\": " (the
// first without the comma), and its closing line: each is compared in one piece.
struct ObjectLines {
  std::vector<std::string> members;
  std::string closing;
};
constexpr std::size_t MAX_INDENT = 32;

template <std::size_t N>
std::vector<ObjectLines> lines_by_indent(const std::string_view (&keys)[N]) {
  std::vector<ObjectLines> table(MAX_INDENT + 1);
  for (std::size_t indent = 0; indent <= MAX_INDENT; ++indent) {
    const std::string inner(indent + 2, ' ');
    for (std::string_view key : keys) {
      std::string line = table[indent].members.empty() ? "\n" : ",\n";
      line.append(inner).append("\"").append(key).append("\": ");
      table[indent].members.push_back(std::move(line));
    }
    table[indent].closing.append("\n").append(indent, ' ').append("}");
  }
  return table;
}

const ObjectLines& record_lines(std::size_t indent) {
  static const std::vector<ObjectLines> table = lines_by_indent(FILE_RECORD_KEYS);
  return table[indent];
}
const ObjectLines& group_lines(std::size_t indent) {
  static const std::vector<ObjectLines> table = lines_by_indent(DUPLICATE_GROUP_KEYS);
  return table[indent];
}
const ObjectLines& candidate_lines(std::size_t indent) {
  static const std::vector<ObjectLines> table = lines_by_indent(CLEANUP_CANDIDATE_KEYS);
  return table[indent];
}
}  // namespace

bool LayoutCursor::literal(std::string_view expected) {
  const std::size_t left = text_.size() - position_;
  if (left < expected.size()) {
    // Text that matches as far as it goes may go on to match.
    if (left == 0 || std::memcmp(text_.data() + position_, expected.data(), left) == 0) {
      ran_out_ = true;
    }
    return false;
  }
  if (std::memcmp(text_.data() + position_, expected.data(), expected.size()) != 0) return false;
  position_ += expected.size();
  return true;
}

bool LayoutCursor::at_end() {
  if (position_ < text_.size()) return false;
  ran_out_ = true;  // the end of the text so far, which need not be the end of the whole
  return true;
}

bool LayoutCursor::spaces(std::size_t count) {
  return count <= SPACES.size() && literal(SPACES.substr(0, count));
}

bool LayoutCursor::member(std::size_t indent, std::string_view key, bool first) {
  if (!first && !literal(",")) return false;
  return literal("\n") && spaces(indent) && literal("\"") && literal(key) && literal("\": ");
}

bool LayoutCursor::closing(std::size_t indent, char bracket) {
  return literal("\n") && spaces(indent) && literal(std::string_view(&bracket, 1));
}

bool LayoutCursor::string(LayoutToken* token) {
  if (!literal("\"")) return false;
  const std::size_t start = position_;
  bool escaped = false;
  for (;;) {
    position_ += plain_ascii_run(text_.data() + position_, text_.data() + text_.size());
    if (position_ == text_.size()) {
      ran_out_ = true;
      return false;
    }
    const char c = text_[position_];
    if (c == '"') break;
    // The writer escapes control characters and everything beyond ASCII; raw bytes of that
    // kind come from another hand, and with them the question of UTF-8.
    if (c != '\\' || !escape()) return false;
    escaped = true;
  }
  if (token) *token = {text_.substr(start, position_ - start), escaped};
  ++position_;
  return true;
}

bool LayoutCursor::hex_unit(unsigned& unit) {
  if (text_.size() - position_ < 6) {
    ran_out_ = true;
    return false;
  }
  if (text_[position_] != '\\' || text_[position_ + 1] != 'u') return false;
  unit = 0;
  for (std::size_t i = 2; i < 6; ++i) {
    const int digit = hex_digit_value(text_[position_ + i]);
    if (digit < 0) return false;
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  position_ += 6;
  return true;
}

// The escapes JSON allows; a \u escape of a surrogate must be the high half of a pair.
bool LayoutCursor::escape() {
  if (text_.size() - position_ < 2) {
    ran_out_ = true;
    return false;
  }
  const char kind = text_[position_ + 1];
  if (kind != 'u') {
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
  if (position_ == text_.size()) ran_out_ = true;  // more digits may follow
  const std::size_t digits = position_ - digits_start;
  if (digits == 0 || digits > MAX_DIGITS) return false;
  if (digits > 1 && text_[digits_start] == '0') return false;
  // A fraction or an exponent makes another kind of number; the caller's next literal (a comma
  // or a line end) refuses it.
  if (token) *token = {text_.substr(start, position_ - start), false};
  return true;
}

bool LayoutCursor::file_record(std::size_t indent) {
  if (indent > MAX_INDENT) return false;
  const std::vector<std::string>& m = record_lines(indent).members;
  return literal("{") &&
         literal(m[0]) && string() &&
         literal(m[1]) && string() &&
         literal(m[2]) && string() &&
         literal(m[3]) && string() &&
         literal(m[4]) && integer(true) &&
         literal(m[5]) && string() &&
         literal(m[6]) && string() &&
         literal(m[7]) && string() &&
         literal(m[8]) && (literal("null") || integer(false)) &&
         literal(m[9]) && (literal("false") || literal("true")) &&
         literal(m[10]) && (literal("null") || string()) &&
         literal(record_lines(indent).closing);
}

// A list of records; with `paths`, each record's path token is noted.
bool LayoutCursor::file_record_list(std::size_t indent, std::vector<LayoutToken>* paths) {
  return list(indent, [&](std::size_t element_indent) {
    if (!paths) return file_record(element_indent);
    // The path is the record's first member: read it, then check the whole record from its start.
    const std::size_t start = position_;
    LayoutToken path;
    if (element_indent > MAX_INDENT || !literal("{") ||
        !literal(record_lines(element_indent).members[0]) || !string(&path)) {
      return false;
    }
    paths->push_back(path);
    position_ = start;
    return file_record(element_indent);
  });
}

bool LayoutCursor::duplicate_group(std::size_t indent, GroupTokens* tokens) {
  if (indent > MAX_INDENT) return false;
  const std::size_t inner = indent + 2;
  const std::vector<std::string>& m = group_lines(indent).members;
  GroupTokens ignored;
  GroupTokens& out = tokens ? *tokens : ignored;
  return literal("{") &&
         literal(m[0]) && string(&out.group_id) &&
         literal(m[1]) && string(&out.classification) &&
         literal(m[2]) && integer(true, &out.confidence) &&
         literal(m[3]) && string() &&
         literal(m[4]) && string() &&
         literal(m[5]) && file_record(inner) &&
         literal(m[6]) && file_record_list(inner, tokens ? &out.duplicate_paths : nullptr) &&
         literal(m[7]) && file_record_list(inner, nullptr) &&
         literal(m[8]) && integer(true) &&
         literal(group_lines(indent).closing);
}

bool LayoutCursor::cleanup_candidate(std::size_t indent) {
  if (indent > MAX_INDENT) return false;
  const std::vector<std::string>& m = candidate_lines(indent).members;
  return literal("{") &&
         literal(m[0]) && string() &&
         literal(m[1]) && string() &&
         literal(m[2]) && integer(true) &&
         literal(m[3]) && string() &&
         literal(m[4]) && string() &&
         literal(m[5]) && file_record(indent + 2) &&
         literal(m[6]) && integer(true) &&
         literal(candidate_lines(indent).closing);
}

bool LayoutCursor::object_up_to_closing(std::size_t indent, std::string_view& object) {
  const std::size_t start = position_;
  if (!literal("{}")) {
    if (!literal("{\n")) return false;
    std::string closing_line = "\n" + std::string(indent, ' ') + "}";
    const std::size_t closing = text_.find(closing_line, start);
    if (closing == std::string_view::npos) {
      ran_out_ = true;
      return false;
    }
    position_ = closing + closing_line.size();
  }
  object = text_.substr(start, position_ - start);
  return true;
}

namespace {
// A text that is there whole.
class WholeLayoutText : public TextWindow {
 public:
  explicit WholeLayoutText(std::string_view text) {
    window = text;
    size = text.size();
  }
  bool read_more(std::size_t) override { return false; }
};

// Runs the pieces of a layout check over a text that is still being read. A piece that ran out
// of text is run again from where it began once more text has arrived, so that each is decided
// on text that more reading cannot change; with the whole text there, it is decided as it is.
class PiecewiseLayout {
 public:
  explicit PiecewiseLayout(TextWindow& text) : cursor(text.window), text_(text) {}

  LayoutCursor cursor;

  // Where the cursor stands in the whole text.
  std::size_t offset() const { return text_.offset + cursor.position(); }

  template <typename Piece>
  bool check(Piece piece) {
    std::size_t start = cursor.position();
    for (;;) {
      cursor.rewind(start);
      const bool matched = piece();
      if (!cursor.ran_out() || text_.all_read()) return matched;
      const std::size_t keep = text_.offset + start;
      if (!text_.read_more(keep)) return false;  // the text stopped arriving
      start = keep - text_.offset;
      cursor.resume(text_.window, start);
    }
  }

  // As LayoutCursor::list, with each element and each separator as a piece of its own.
  template <typename Element>
  bool list(std::size_t indent, Element element) {
    bool empty = false;
    if (!check([&] { return (empty = cursor.literal("[]")) || cursor.literal("["); })) {
      return false;
    }
    if (empty) return true;
    for (;;) {
      if (!check([&] {
            return cursor.literal("\n") && cursor.spaces(indent + 2) && element(indent + 2);
          })) {
        return false;
      }
      bool more = false;
      if (!check([&] { return (more = cursor.literal(",")) || cursor.closing(indent, ']'); })) {
        return false;
      }
      if (!more) return true;
    }
  }

 private:
  TextWindow& text_;
};

// With `summary_copy`, the window may move: the summary is copied before it does.
bool layout_read_piecewise(TextWindow& text, ReportLayout& layout,
                           std::vector<GroupTokens>* groups, std::string* summary_copy) {
  PiecewiseLayout pieces(text);
  LayoutCursor& cursor = pieces.cursor;
  const auto group = [&](std::size_t indent) {
    if (!groups) return cursor.duplicate_group(indent);
    // A group run again drops the tokens of its earlier run.
    const std::size_t count = groups->size();
    groups->emplace_back();
    if (cursor.duplicate_group(indent, &groups->back())) return true;
    groups->resize(count);
    return false;
  };
  const auto candidate = [&](std::size_t indent) { return cursor.cleanup_candidate(indent); };
  if (!pieces.check([&] {
        return cursor.literal("{") && cursor.member(2, "scan_id", true) &&
               cursor.string(&layout.scan_id) && cursor.member(2, "phase") && cursor.string() &&
               cursor.member(2, "summary") && cursor.object_up_to_closing(2, layout.summary) &&
               cursor.member(2, "groups");
      })) {
    return false;
  }
  if (summary_copy) {
    summary_copy->assign(layout.summary);
    layout.summary = *summary_copy;
    layout.scan_id = {};
  }
  layout.groups_begin = pieces.offset();
  if (!pieces.list(2, group)) return false;
  layout.groups_end = pieces.offset();
  if (!pieces.check([&] { return cursor.member(2, "cleanup_candidates"); })) return false;
  layout.cleanup_candidates_begin = pieces.offset();
  if (!pieces.list(2, candidate)) return false;
  layout.cleanup_candidates_end = pieces.offset();
  return pieces.check([&] {
    return cursor.member(2, "note") && cursor.string() && cursor.closing(0, '}') &&
           cursor.at_end();
  });
}
}  // namespace

bool report_in_writer_layout(std::string_view text, ReportLayout& layout,
                             std::vector<GroupTokens>* groups) {
  WholeLayoutText whole(text);
  return layout_read_piecewise(whole, layout, groups, nullptr);
}

bool report_in_writer_layout(TextWindow& text, ReportLayout& layout, std::string& summary_copy) {
  return layout_read_piecewise(text, layout, nullptr, &summary_copy);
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
