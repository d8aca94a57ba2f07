// The one writer of JSON text for files and HTTP answers: two-space indent, ": " after keys,
// every non-ASCII character as a lower-case \u escape (surrogate pairs beyond the BMP),
// [] and {} for empty containers, keys in insertion order, no final line end.
// It streams to a sink, so a report of a million records never exists whole in memory.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <nlohmann/json.hpp>

namespace quillmere {
using Json = nlohmann::ordered_json;  // every JSON value read or built in memory

// Receives the text; implementations buffer and write to a file or a string.
class JsonSink {
 public:
  virtual ~JsonSink() = default;
  virtual void write(std::string_view text) = 0;
};

class StringSink : public JsonSink {
 public:
  void write(std::string_view text) override { text_.append(text); }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

// Buffers writes to a FILE*. write() and flush() throw FileSystemError naming `path` when the
// file refuses the text; call flush() before closing the file (the destructor flushes too, but
// cannot report a failure).
class FileSink : public JsonSink {
 public:
  FileSink(std::FILE* file, std::string path);  // does not own the file
  ~FileSink() override;
  void write(std::string_view text) override;
  void flush();  // everything written so far reaches the file, or it throws

 private:
  void write_buffer();
  std::FILE* file_;
  std::string path_;
  std::string buffer_;
};

// Usage: writer.begin_object(); writer.key("a"); writer.value(1); writer.end_object();
// Inside an object every value is preceded by key(). Invalid UTF-8 throws ValidationError.
class JsonWriter {
 public:
  explicit JsonWriter(JsonSink& sink);
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(const std::string& text) { value(std::string_view(text)); }
  void value(std::int64_t number);
  void value(int number) { value(static_cast<std::int64_t>(number)); }
  void value(std::uint64_t number);
  void value(double number);
  void value(bool flag);
  void null();
  void value(const std::optional<std::string>& text);  // null when empty
  void value(const Json& json);                         // any in-memory value, same format
  // key(name) then value(v), for brevity.
  template <typename T>
  void member(std::string_view name, const T& v) {
    key(name);
    value(v);
  }
  // A whole value laid out by the caller, for objects written by the hundred thousand:
  // `compose(text, indent)` appends the value's text to `text`, indenting its members by
  // `indent` spaces as begin_object would. When it throws, nothing is written.
  template <typename Compose>
  void composed_value(Compose&& compose) {
    start_value();
    compose(buffer_, member_indent());
    finish_value();
  }
  // The indent of the members of an object begun now.
  std::size_t member_indent() const { return (stack_.size() + 1) * 2; }

 private:
  // A value is built in buffer_ (what precedes it, then its own text) and only handed to the
  // sink once complete, so a value that throws (invalid UTF-8) leaves no trace.
  void start_value();
  void finish_value();
  void close_container(char bracket);
  JsonSink& sink_;
  struct Level {
    bool is_object;
    bool empty;
  };
  std::vector<Level> stack_;
  bool after_key_ = false;
  std::string buffer_;  // reused: no allocation per value
};

// Appends `text` as a quoted JSON string in the file format above; ValidationError for text
// that is not UTF-8.
void append_json_string(std::string& out, std::string_view text);
// The whole text of one value in the file format above.
std::string json_text(const Json& json);
// Parses UTF-8 JSON text into an ordered value; throws ValidationError with `invalid_message`
// when the text is not JSON (with an empty `invalid_message`: "Invalid JSON: " and the reader's
// description of the fault), or the message of utf8_error when it is not valid UTF-8.
Json parse_json(std::string_view text, const std::string& invalid_message = "Invalid JSON.");
// nullopt for well-formed UTF-8; else a decoder's description of the first fault, as in
// "'utf-8' codec can't decode byte 0xff in position 3: invalid start byte".
std::optional<std::string> utf8_error(std::string_view text);
}  // namespace quillmere
