/*
 * Checks the JSON writer, the UTF-8 check and the parser, mostly by comparing complete output
 * texts. Many tests hand a lambda to a small helper that runs it on a writer over a string sink;
 * others write a value already built in memory, and some do both to show that the two ways agree.
 * The error tests compare messages word for word. The last test writes through a real file to
 * cover the buffering.
 */
#include "foundation/json_writer.h"

#include <gtest/gtest.h>

#include "foundation/byte_scan.h"
#include "foundation/errors.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
// `build` is any callable that takes a JsonWriter&. No finishing call is needed, because the
// writer passes each piece to the sink as soon as it is complete.
template <typename Build>
std::string written(Build build) {
  StringSink sink;
  JsonWriter writer(sink);
  build(writer);
  return sink.text();
}
}  // namespace

TEST(JsonWriterTest, NestedContainersAreIndentedByTwoSpacesWithoutAFinalLineEnd) {
  const std::string text = written([](JsonWriter& w) {
    w.begin_object();
    w.member("scan_id", "2024-05-01_10-20-30");
    w.key("scan_folders");
    w.begin_array();
    w.value("/a");
    w.value("/b");
    w.end_array();
    w.key("summary");
    w.begin_object();
    w.member("total_files", 3);
    w.key("groups");
    w.begin_array();
    w.begin_object();
    // Four containers are open here, so the "id" line is expected with eight spaces.
    w.member("id", "group_001");
    w.end_object();
    w.end_array();
    w.end_object();
    w.end_object();
  });
  EXPECT_EQ(text,
            "{\n"
            "  \"scan_id\": \"2024-05-01_10-20-30\",\n"
            "  \"scan_folders\": [\n"
            "    \"/a\",\n"
            "    \"/b\"\n"
            "  ],\n"
            "  \"summary\": {\n"
            "    \"total_files\": 3,\n"
            "    \"groups\": [\n"
            "      {\n"
            "        \"id\": \"group_001\"\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
}

// The inner containers close directly after their opening bracket, while the outer object still
// breaks lines because it has members.
TEST(JsonWriterTest, EmptyContainersAreWrittenOnOneLine) {
  EXPECT_EQ(written([](JsonWriter& w) {
              w.begin_object();
              w.key("a");
              w.begin_array();
              w.end_array();
              w.key("o");
              w.begin_object();
              w.end_object();
              w.end_object();
            }),
            "{\n  \"a\": [],\n  \"o\": {}\n}");
  EXPECT_EQ(written([](JsonWriter& w) { w.begin_array(); w.end_array(); }), "[]");
  EXPECT_EQ(json_text(Json::object()), "{}");
  EXPECT_EQ(json_text(Json::array({Json::array(), Json::object()})), "[\n  [],\n  {}\n]");
}

TEST(JsonWriterTest, TextsAreEscapedToAscii) {
  struct Case { const char* text; const char* json; };
  // U+FFFF is the last code point that fits one escape. 0x7f is escaped as well, although JSON
  // itself would allow it as it stands. These texts end at their first zero byte, so that byte is
  // covered by the next test instead.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"é", "\"\\u00e9\""},
      {"😀", "\"\\ud83d\\ude00\""},  // beyond the BMP: a surrogate pair
      {"/Users/zoë", "\"/Users/zo\\u00eb\""},
      {"€", "\"\\u20ac\""},
      {"\xef\xbf\xbf", "\"\\uffff\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir", "\"C:\\\\dir\""},
      {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
      {"\b\f", "\"\\b\\f\""},
      {"\x01\x1f", "\"\\u0001\\u001f\""},
      {"\x7f", "\"\\u007f\""},
      {"/", "\"/\""},  // the slash stays as it is
      {"", "\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(written([&](JsonWriter& w) { w.value(c.text); }), c.json);
    EXPECT_EQ(json_text(Json(c.text)), c.json);
  }
}

// Runs are scanned several bytes at a time: every byte that needs an escape, at every place of
// a text longer than one such step, ends the run there and is escaped.
TEST(JsonWriterTest, EveryByteNeedingAnEscapeIsFoundWhereverItStands) {
  // The zero byte is built with an explicit length, since a plain literal would end there and give
  // an empty string.
  const std::vector<std::string> stops = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f",
                                         "\xc3\xa9"};
  for (const std::string& stop : stops) {
    for (std::size_t length = 1; length <= 41; ++length) {
      for (std::size_t place = 0; place < length; ++place) {
        std::string text(length, 'a');
        // The two-byte stop makes the text one byte longer, yet the scan below still gets `length`
        // bytes. At the last place the range therefore ends inside the character, and the scan
        // must stop at its first byte all the same.
        text.replace(place, 1, stop);
        EXPECT_EQ(plain_ascii_run(text.data(), text.data() + length), place) << length;
        // Reading the text back shows that the escape stands for the right character, without
        // spelling out an expected text for each place.
        EXPECT_EQ(Json::parse(json_text(Json(text))).get<std::string>(), text);
      }
    }
  }
  // The opposite case: with nothing to escape, the run must reach the very end, for the empty text
  // too. '~' is the last printable ASCII character, directly below the escaped 0x7f.
  for (std::size_t length = 0; length <= 41; ++length) {
    const std::string plain(length, '~');
    EXPECT_EQ(plain_ascii_run(plain.data(), plain.data() + length), length);
  }
}

TEST(JsonWriterTest, EscapesKeysToo) {
  EXPECT_EQ(json_text(Json{{"zoë", 1}}), "{\n  \"zo\\u00eb\": 1\n}");
}

TEST(JsonWriterTest, NumbersNullAndOptionalTexts) {
  const std::string text = written([](JsonWriter& w) {
    w.begin_array();
    w.value(0);
    w.value(-42);
    // This is 2^53 + 1, which no double can hold; a detour through double would print a different
    // last digit. The next value is the largest unsigned 64-bit number and would not survive a
    // signed conversion.
    w.value(std::int64_t{9007199254740993});
    w.value(std::uint64_t{18446744073709551615u});
    w.value(1.5);
    w.value(100.0);
    w.value(0.1);
    w.value(true);
    w.value(false);
    w.null();
    w.value(std::optional<std::string>());
    w.value(std::optional<std::string>("x"));
    w.end_array();
  });
  EXPECT_EQ(text,
            "[\n  0,\n  -42,\n  9007199254740993,\n  18446744073709551615,\n  1.5,\n  100.0,\n"
            "  0.1,\n  true,\n  false,\n  null,\n  null,\n  \"x\"\n]");
}

// "zeta" is added before "alpha", so a container that sorted its keys would fail here.
TEST(JsonWriterTest, InMemoryValuesKeepInsertionOrder) {
  Json json;
  json["zeta"] = 1;
  json["alpha"] = Json::array({1, "two", nullptr});
  json["mid"] = Json{{"b", false}, {"a", 2.5}};
  EXPECT_EQ(json_text(json),
            "{\n  \"zeta\": 1,\n  \"alpha\": [\n    1,\n    \"two\",\n    null\n  ],\n"
            "  \"mid\": {\n    \"b\": false,\n    \"a\": 2.5\n  }\n}");
}

TEST(JsonWriterTest, StreamedAndInMemoryFormsAgree) {
  const std::string text = written([](JsonWriter& w) {
    w.begin_object();
    w.key("inner");
    // The value is written inside an object that is already open, so its lines must be indented
    // from that depth and the next member must still get its comma.
    w.value(Json{{"list", Json::array({1, 2})}});
    w.member("after", "x");
    w.end_object();
  });
  EXPECT_EQ(text, json_text(Json{{"inner", Json{{"list", Json::array({1, 2})}}}, {"after", "x"}}));
}

TEST(JsonWriterTest, InvalidUtf8IsAValidationError) {
  struct Case { const char* bytes; const char* message; };
  // 0xc0 could only begin an overlong form and is refused as a start byte. The last two rows would
  // decode to U+D800 and U+110000; their lead bytes are valid, so the range of the second byte has
  // to refuse them.
  const Case cases[] = {
      {"ab\xff", "'utf-8' codec can't decode byte 0xff in position 2: invalid start byte"},
      {"\xc3", "'utf-8' codec can't decode byte 0xc3 in position 0: unexpected end of data"},
      {"\xc3(", "'utf-8' codec can't decode byte 0xc3 in position 0: invalid continuation byte"},
      {"\xc0\xaf", "'utf-8' codec can't decode byte 0xc0 in position 0: invalid start byte"},
      {"\xed\xa0\x80", "'utf-8' codec can't decode byte 0xed in position 0: invalid continuation byte"},
      {"\xf4\x90\x80\x80", "'utf-8' codec can't decode byte 0xf4 in position 0: invalid continuation byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(utf8_error(c.bytes), c.message);
    StringSink sink;
    JsonWriter writer(sink);
    writer.begin_array();
    // The exception is caught by hand because its message is compared too; ADD_FAILURE covers the
    // case where nothing is thrown.
    try {
      writer.value(c.bytes);
      ADD_FAILURE() << "no error";
    } catch (const ValidationError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(sink.text(), "[");  // nothing of the bad value was written
  }
  EXPECT_EQ(utf8_error("zoë 😀"), std::nullopt);
}

TEST(JsonWriterTest, ParsesIntoOrderedValues) {
  const Json json = parse_json(R"({"b": 1, "a": [true, null, "\u00e9"], "c": 1.5})");
  EXPECT_EQ(json.begin().key(), "b");
  EXPECT_EQ(json["a"][2].get<std::string>(), "é");
  EXPECT_EQ(json_text(json),
            "{\n  \"b\": 1,\n  \"a\": [\n    true,\n    null,\n    \"\\u00e9\"\n  ],\n  \"c\": 1.5\n}");
}

TEST(JsonWriterTest, ParseFailuresAreValidationErrors) {
  struct Case { std::string text; std::string given_message; std::string expected; };
  // A given message replaces the parser's description, and an empty one lets it through. "[1e400]"
  // is well-formed but too large for a double. In the last row the UTF-8 fault wins over the given
  // message, at position 1 because the quote is at 0.
  const Case cases[] = {
      {"{", "Invalid JSON request body.", "Invalid JSON request body."},
      {"", "Invalid JSON.", "Invalid JSON."},
      {"[1,]", "", "Invalid JSON: parse error at line 1, column 4: syntax error while parsing value"
                   " - unexpected ']'; expected '[', '{', or a literal"},
      {"[1e400]", "Invalid JSON request body.", "Invalid JSON request body."},
      {"[1e400]", "", "Invalid JSON: number overflow parsing '1e400'"},
      {"\"\xff\"", "Invalid JSON.",
       "'utf-8' codec can't decode byte 0xff in position 1: invalid start byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_json(c.text, c.given_message);
      ADD_FAILURE() << "no error";
    } catch (const ValidationError& e) {
      EXPECT_EQ(std::string(e.what()), c.expected);
    }
  }
}

class FileSinkTest : public TempTreeTest {};
TEST_F(FileSinkTest, WritesEverythingOnFlush) {
  const std::string file = path("out.json");
  std::FILE* handle = std::fopen(file.c_str(), "wb");
  ASSERT_NE(handle, nullptr);
  {
    // The inner block destroys the sink before fclose(), since its destructor still flushes
    // through the handle.
    FileSink sink(handle, file);
    JsonWriter writer(sink);
    writer.begin_array();
    const std::string long_text(100000, 'x');  // more than one buffer's worth
    // Each text alone passes the 65536-byte threshold, so both are handed to stdio during these
    // calls, while the closing bracket waits in the sink's buffer until flush().
    writer.value(long_text);
    writer.value(long_text);
    writer.end_array();
    sink.flush();
  }
  std::fclose(handle);
  const std::string long_text(100000, 'x');
  EXPECT_EQ(read("out.json"), "[\n  \"" + long_text + "\",\n  \"" + long_text + "\"\n]");
}
}  // namespace quillmere
