#include "reports/report_reader.h"

#include <iterator>
#include <vector>

#include "foundation/errors.h"
#include "foundation/file_cache.h"
#include "foundation/large_json.h"
#include "foundation/paths.h"
#include "reports/review_folder.h"

namespace quillmere {
namespace {
// An input iterator over the text that publishes how far the JSON reader has read, so that
// the bytes of a list can be taken from the text as they stand. The reader reads a bracket
// and reports it before it reads on, so at the report the cursor is just past the bracket.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(const char* position, const char** cursor) : position_(position), cursor_(cursor) {}
  reference operator*() const { return *position_; }
  TrackingIterator& operator++() {
    *cursor_ = ++position_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackingIterator& other) const { return position_ == other.position_; }

 private:
  const char* position_;
  const char** cursor_;
};

// The summary is built whole; its objects are records of about this many members.
constexpr std::size_t SUMMARY_OBJECT_ROOM = 12;

bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The reader's events for a report: the summary is built whole, and the byte ranges of both
// lists are noted, whatever their values hold. Any fault stops the reading.
class ReportEvents : public nlohmann::json_sax<Json> {
 public:
  ReportEvents(const char* begin, const char* const& cursor) : begin_(begin), cursor_(cursor) {}

  std::optional<Json> summary;
  ListRange groups;
  ListRange cleanup_candidates;

  bool null() override { return scalar(nullptr); }
  bool boolean(bool value) override { return scalar(value); }
  bool number_integer(number_integer_t value) override { return scalar(value); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
  bool string(string_t& value) override { return scalar(std::move(value)); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (builder_) {
      builder_->key(std::move(name));
    } else if (depth_ == 1) {
      top_key_ = std::move(name);
      key_end_ = offset();
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  std::size_t offset() const { return static_cast<std::size_t>(cursor_ - begin_); }
  ListRange* list_named(const std::string& name) {
    if (name == "groups") return &groups;
    if (name == "cleanup_candidates") return &cleanup_candidates;
    return nullptr;
  }
  // Where the value of the member just named begins: past the blanks and the colon after its key.
  std::size_t value_begin() const {
    std::size_t at = key_end_;
    while (at < offset() && (is_json_blank(begin_[at]) || begin_[at] == ':')) ++at;
    return at;
  }
  // Where a scalar just read ends: the reader reads one character past a number.
  std::size_t scalar_end(std::size_t begin) const {
    std::size_t end = offset();
    while (end > begin && (is_json_blank(begin_[end - 1]) || begin_[end - 1] == ',' ||
                           begin_[end - 1] == '}')) {
      --end;
    }
    return end;
  }

  // Decides where a value that begins inside the report object belongs.
  void begin_value(bool is_container) {
    if (builder_ || depth_ != 1) return;
    if (top_key_ == "summary") {
      builder_.emplace(SUMMARY_OBJECT_ROOM);
      return;
    }
    ListRange* list = list_named(top_key_);
    if (!list) return;  // any other member is read past
    *list = ListRange{value_begin(), 0, true};
    if (is_container) {
      open_list_ = list;
    } else {
      list->end = scalar_end(list->begin);
    }
  }

  template <typename Value>
  bool scalar(Value&& value) {
    if (depth_ == 0) return false;  // the report must be an object
    begin_value(false);
    if (!builder_) return true;
    builder_->scalar(Json(std::forward<Value>(value)));
    return finish_if_done();
  }
  bool open(Json container) {
    if (depth_ == 0 && container.is_array()) return false;
    if (depth_ > 0) begin_value(true);
    if (builder_) builder_->open(std::move(container));
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    if (builder_) {
      builder_->close();
      return finish_if_done();
    }
    if (depth_ == 1 && open_list_) {
      open_list_->end = offset();
      open_list_ = nullptr;
    }
    return true;
  }
  bool finish_if_done() {
    if (builder_->done()) {
      summary = builder_->take();
      builder_.reset();
    }
    return true;
  }

  const char* begin_;
  const char* const& cursor_;
  int depth_ = 0;
  std::string top_key_;
  std::size_t key_end_ = 0;
  ListRange* open_list_ = nullptr;
  std::optional<JsonTreeBuilder> builder_;
};

bool is_nonempty_text(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

// Where a report's parts lie in its text, as either reader finds them.
struct ReportParts {
  Json summary;
  ListRange groups;
  ListRange cleanup_candidates;
};

// The general reader: any JSON, any layout. Nullopt when the text is unusable.
std::optional<ReportParts> parts_read_generally(std::string_view text) {
  const char* cursor = text.data();
  ReportEvents events(text.data(), cursor);
  // The reader refuses text that is not UTF-8, inside strings and out.
  if (!Json::sax_parse(TrackingIterator(text.data(), &cursor),
                       TrackingIterator(text.data() + text.size(), &cursor), &events)) {
    return std::nullopt;
  }
  if (!events.summary) return std::nullopt;
  return ReportParts{std::move(*events.summary), events.groups, events.cleanup_candidates};
}

// The report exactly as the report writer writes it. Nullopt declines the text, which may
// still be a usable report in another layout.
std::optional<ReportParts> parts_of_layout(const ReportLayout& layout) {
  try {
    return ReportParts{Json::parse(layout.summary),
                       {layout.groups_begin, layout.groups_end, true},
                       {layout.cleanup_candidates_begin, layout.cleanup_candidates_end, true}};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<ReportParts> parts_in_writer_layout(std::string_view text) {
  ReportLayout layout;
  if (!report_in_writer_layout(text, layout)) return std::nullopt;
  return parts_of_layout(layout);
}

std::optional<ReportOutline> report_index(std::optional<ReportParts> parts) {
  if (!parts || !parts->summary.is_object()) return std::nullopt;
  // Every request about a scan needs its id, and most need its review folder.
  if (!is_nonempty_text(parts->summary, "scan_id")) return std::nullopt;
  if (!is_nonempty_text(parts->summary, "review_folder")) return std::nullopt;
  return ReportOutline{std::move(parts->summary), parts->groups, parts->cleanup_candidates};
}

std::optional<std::string_view> list_text(std::string_view text, const ListRange& range) {
  if (!range.present) return std::nullopt;
  return text.substr(range.begin, range.end - range.begin);
}

std::optional<ServedReport> served_report(std::optional<ReportOutline> index, std::string_view text) {
  if (!index) return std::nullopt;
  return ServedReport{std::move(index->summary), list_answer("groups", list_text(text, index->groups)),
                      list_answer("cleanup_candidates",
                                  list_text(text, index->cleanup_candidates))};
}
}  // namespace

std::string existing_report_path(const std::string& review_folder) {
  std::string path = report_file_path(review_folder);
  if (!path_exists(path)) throw NotFoundError("Quillmere report not found: " + path);
  return path;
}

Json parse_report(std::string_view text, const KeepMember& keep) {
  Json report = parse_large_json(text, keep);
  if (!report.is_object() || !report.contains("groups")) {
    throw ValidationError(INVALID_REPORT_MESSAGE);
  }
  return report;
}

Json load_report(const std::string& review_folder) {
  return parse_report(read_text_file(existing_report_path(review_folder)));
}

std::optional<ReportOutline> index_report(std::string_view text) {
  try {
    std::optional<ReportParts> parts = parts_in_writer_layout(text);
    if (!parts) parts = parts_read_generally(text);
    return report_index(std::move(parts));
  } catch (const std::exception&) {
    return std::nullopt;  // unusable reports are skipped without a word
  }
}

WindowedIndex index_report_in_writer_layout(TextWindow& text) {
  try {
    ReportLayout layout;
    std::string summary;
    if (!report_in_writer_layout(text, layout, summary)) return {};
    std::optional<ReportParts> parts = parts_of_layout(layout);
    if (!parts) return {};
    return {true, report_index(std::move(parts))};
  } catch (const std::exception&) {
    return {true, std::nullopt};  // as index_report: unusable
  }
}

std::optional<ReportOutline> index_report_generally(std::string_view text) {
  try {
    return report_index(parts_read_generally(text));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string list_answer(std::string_view key, std::optional<std::string_view> list) {
  std::string answer;
  answer.reserve(key.size() + (list ? list->size() : 2) + 12);
  answer.append("{\n  \"").append(key).append("\": ");
  answer.append(list ? *list : std::string_view("[]"));
  answer.append("\n}");
  return answer;
}

std::optional<ServedReport> parse_served_report(std::string_view text) {
  return served_report(index_report(text), text);
}

std::optional<ServedReport> parse_served_report_generally(std::string_view text) {
  return served_report(index_report_generally(text), text);
}

bool is_in_writer_layout(std::string_view text) { return parts_in_writer_layout(text).has_value(); }
}  // namespace quillmere
