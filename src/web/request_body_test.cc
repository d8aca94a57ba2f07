/*
 * Checks read_json and declared_content_length on requests built in memory, with a fixed text in
 * place of a connection. The tables pair a Content-Length with a body and state either the parsed
 * object or the exact failure message. Further tests cover bytes that are not UTF-8, repeated
 * reading and lengths beyond the int64 range.
 */
#include "web/request_body.h"

#include <gtest/gtest.h>
#include "foundation/errors.h"

namespace quillmere {
namespace {
// With nullopt the header is left out altogether, which counts as length 0; an empty header value
// would instead be refused as no number.
Request request_with(std::optional<std::string> content_length, std::string body) {
  Request request;
  request.method = "POST";
  if (content_length) request.headers.set("Content-Length", *content_length);
  request.body = std::make_shared<TextBodySource>(std::move(body));
  return request;
}

// The failure message of read_json, or "" when it succeeds.
std::string read_failure(const Request& request) {
  // Only ValidationError is turned into text; another exception type would escape and fail the
  // test.
  try {
    read_json(request);
    return "";
  } catch (const ValidationError& e) {
    return e.what();
  }
}
}  // namespace

TEST(RequestBodyTest, ReadsTheDeclaredBytesAsAnObject) {
  struct Case {
    const char* name;
    std::optional<std::string> content_length;
    std::string body;
    Json expected;
  };
  // The lengths count bytes, not letters: {"a": 1} is 8 bytes, and the UTF-8 case is 13 because
  // its last letter takes two. In the case with two objects, reading past byte 8 would hand the
  // parser trailing text. A length of 50 makes the text source return the shorter text it has.
  const Case cases[] = {
      {"no Content-Length counts as 0", std::nullopt, R"({"a": 1})", Json::object()},
      {"0 reads nothing", "0", R"({"a": 1})", Json::object()},
      {"a negative length reads nothing", "-5", R"({"a": 1})", Json::object()},
      {"exactly the declared bytes", "8", R"({"a": 1}{"b": 2})", Json{{"a", 1}}},
      {"blanks around the number", " 8 ", R"({"a": 1})", Json{{"a", 1}}},
      {"a body cut short by the peer is what arrived", "50", R"({"a": 1})", Json{{"a", 1}}},
      {"UTF-8 text", "13", "{\"a\": \"zo\xc3\xab\"}", Json{{"a", "zo\xc3\xab"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_json(request_with(c.content_length, c.body)), c.expected);
  }
}

TEST(RequestBodyTest, RefusesWhatIsNoJsonObject) {
  struct Case {
    const char* name;
    std::string content_length;
    std::string body;
    std::string message;
  };
  // The first two cases fail on the header, before the body is touched. The others reach the
  // parser, and those that are valid JSON of another kind get the object message.
  const Case cases[] = {
      {"length not a number", "ten", "{}", "The Content-Length header must be a whole number."},
      {"length with a fraction", "2.0", "{}", "The Content-Length header must be a whole number."},
      {"an array", "2", "[]", "JSON request body must be an object."},
      {"a string", "4", "\"x\"", "JSON request body must be an object."},
      {"a lone brace", "1", "{", "Invalid JSON request body."},
      {"not JSON at all", "5", "hello", "Invalid JSON request body."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_failure(request_with(c.content_length, c.body)), c.message);
  }
}

TEST(RequestBodyTest, BytesThatAreNotUtf8AreADecodingError) {
  // The byte FF cannot occur in UTF-8 text.
  const std::string message = read_failure(request_with("9", "{\"a\": \"\xff\"}"));
  EXPECT_FALSE(message.empty());
  EXPECT_NE(message, "Invalid JSON request body.");  // it names the decoding failure instead
}

TEST(RequestBodyTest, ABodyIsReadOnceAndReadAgainFromMemory) {
  const Request request = request_with("8", R"({"a": 1})");
  EXPECT_EQ(read_json(request), Json({{"a", 1}}));
  // The second call must give the same object from the bytes kept by the first.
  EXPECT_EQ(read_json(request), Json({{"a", 1}}));
}

TEST(RequestBodyTest, DeclaredLengthIsClampedNotWrapped) {
  // This has 23 digits, while the largest int64 has 19.
  EXPECT_EQ(declared_content_length(request_with("99999999999999999999999", "")),
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(declared_content_length(request_with("+12", "")), 12);
  // Exponent notation is refused, because "e" is not a digit.
  EXPECT_EQ(declared_content_length(request_with("1e3", "")), std::nullopt);
}
}  // namespace quillmere
