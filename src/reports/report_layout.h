// Reading back the scan records exactly as JsonWriter lays them out: two-space indent, keys in the
// records' order (records.h), every text in printable ASCII with its escapes. A report of 100,000
// groups is hundreds of MB, and a general JSON reader builds and checks every value of it; text in
// this one layout can be checked by comparing it against the layout piece by piece instead.
//
// Every check is strict: the cursor accepts only text that the general reader parses as valid JSON
// and the record readers accept, and declines anything else, including valid JSON in another
// layout. A caller that is declined reads the text with the general reader, which stays the
// reference and decides what the text holds.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {
// A scalar as it stands in the text: a string's content between its quotes (escapes as written),
// or an integer's digits.
struct LayoutToken {
  std::string_view text;
  bool escaped = false;  // the string holds a backslash escape
};

// The members of a group that its readers pick out, as tokens.
struct GroupTokens {
  LayoutToken group_id;
  LayoutToken classification;
  LayoutToken confidence;
  std::vector<LayoutToken> duplicate_paths;  // in report order
};

// A position in the text. Each method either consumes the construct it names and returns true,
// or returns false (the position is then unspecified and the text should go to the general
// reader). `indent` is the column of the line on which the construct's opening bracket stands.
//
// The text may be the first part of a longer one that is still being read: a check whose
// outcome could change with more text notes that it ran out of text, and is decided only once
// more has arrived.
class LayoutCursor {
 public:
  explicit LayoutCursor(std::string_view text, std::size_t position = 0)
      : text_(text), position_(position) {}
  std::size_t position() const { return position_; }
  bool at_end();

  // Whether a check since the last rewind looked past the end of the text.
  bool ran_out() const { return ran_out_; }
  void rewind(std::size_t position) {
    position_ = position;
    ran_out_ = false;
  }
  // Goes on in another text, at `position` in it.
  void resume(std::string_view text, std::size_t position) {
    text_ = text;
    rewind(position);
  }

  bool literal(std::string_view expected);
  bool spaces(std::size_t count);
  bool string(LayoutToken* token = nullptr);
  // -?(0|[1-9][0-9]*) of at most 18 digits, so it fits a signed 64-bit integer.
  bool integer(bool allow_negative, LayoutToken* token = nullptr);
  // The first member's line of an object ("\n", the indent, the key) or a later one (",\n"...).
  bool member(std::size_t indent, std::string_view key, bool first = false);
  // The closing line of a container: "\n", the indent, the bracket.
  bool closing(std::size_t indent, char bracket);

  // An object whose closing brace is on the first line that closes a container at `indent`;
  // `object` gets its text, which only the general reader can tell to be one JSON value.
  bool object_up_to_closing(std::size_t indent, std::string_view& object);
  bool file_record(std::size_t indent);
  bool duplicate_group(std::size_t indent, GroupTokens* tokens = nullptr);
  bool cleanup_candidate(std::size_t indent);
  // An array whose elements each stand on a line of their own at indent + 2: "[]" when empty.
  template <typename Element>
  bool list(std::size_t indent, Element element) {
    if (literal("[]")) return true;
    if (!literal("[")) return false;
    do {
      if (!literal("\n") || !spaces(indent + 2) || !element(indent + 2)) return false;
    } while (literal(","));
    return closing(indent, ']');
  }

 private:
  bool escape();
  bool hex_unit(unsigned& unit);
  bool file_record_list(std::size_t indent, std::vector<LayoutToken>* paths);

  std::string_view text_;
  std::size_t position_;
  bool ran_out_ = false;
};

// Where the parts of a report file lie in its text.
struct ReportLayout {
  LayoutToken scan_id;
  // The summary object's text. Only its end is found from the layout: the general reader must
  // still check that it is exactly one JSON value.
  std::string_view summary;
  std::size_t groups_begin = 0;  // the list's opening bracket
  std::size_t groups_end = 0;    // just past its closing bracket
  std::size_t cleanup_candidates_begin = 0;
  std::size_t cleanup_candidates_end = 0;
};

// The layout of a whole report file ({scan_id, phase, summary, groups, cleanup_candidates,
// note}, nothing after the closing brace), or false. With `groups`, the tokens of every group
// are added to it in report order.
bool report_in_writer_layout(std::string_view text, ReportLayout& layout,
                             std::vector<GroupTokens>* groups = nullptr);

// A text read in pieces through a window of memory that moves along it.
class TextWindow {
 public:
  virtual ~TextWindow() = default;
  // Reads on after the end of the window, keeping in it at least the text from offset `keep`
  // on; the window may move, and views into it with it. False when nothing more arrives.
  virtual bool read_more(std::size_t keep) = 0;
  bool all_read() const { return offset + window.size() == size; }

  std::string_view window;  // the text from `offset` on, as far as it has been read
  std::size_t offset = 0;
  std::size_t size = 0;  // of the whole text
};

// The same while the text is read through `text`: each piece of the layout is checked as soon as
// enough of it has been read, while it is still in the processor's cache, and the answer is the
// one for the whole text. A text that stops arriving before its end is declined. The summary is
// copied into `summary_copy`, as the window moves on; `layout.scan_id` is not kept.
bool report_in_writer_layout(TextWindow& text, ReportLayout& layout, std::string& summary_copy);

// The text of a string token decoded as the general reader decodes it.
std::string decoded_text(const LayoutToken& token);
}  // namespace quillmere
