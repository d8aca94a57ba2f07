/*
 * Checks on plain strings, without sockets, the head written for an answer and the request parsed
 * from a head.
 */
#include "web/http_messages.h"

#include <gtest/gtest.h>

namespace quillmere {
TEST(HttpMessagesTest, WritesAnHttp10HeadWithTheServersHeadersFirst) {
  Response response = json_error(http::status::not_found, "Scan not found.");
  // The time is passed in rather than read from the clock, so the Date line can be compared
  // exactly.
  EXPECT_EQ(response_head(response, 784111777),
            "HTTP/1.0 404 Not Found\r\n"
            "Server: QuillmereLocal/0.1\r\n"
            "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "Content-Type: application/json; charset=utf-8\r\n"
            "Content-Length: 32\r\n"
            "\r\n");
  EXPECT_EQ(http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

TEST(HttpMessagesTest, KeepsAContentLengthThatIsNoNumberForTheBodyReader) {
  // The values "  ten " and "ten" agree once their blanks are trimmed, and the names match in any
  // letter case.
  const auto parsed = parse_request_head(
      "POST /api/scan?x=1 HTTP/1.1\r\nHost: 127.0.0.1:1\r\ncontent-length:  ten \r\n"
      "Content-Length: ten\r\n\r\n");
  ASSERT_TRUE(std::holds_alternative<Request>(parsed));
  const Request& request = std::get<Request>(parsed);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/scan");
  EXPECT_EQ(request.query, "x=1");
  EXPECT_EQ(request.header("Content-Length"), "ten");  // a repeat that agrees is one header
  EXPECT_EQ(request.header("host"), "127.0.0.1:1");
}
}  // namespace quillmere
