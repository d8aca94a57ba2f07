/*
 * Checks which combinations of method, Host, Origin and Sec-Fetch-Site are refused, with port 8765
 * as the server's own. The table varies the headers around accepted requests, and a separate test
 * sends Host twice, which the table cannot express.
 */
#include "web/request_guard.h"

#include <gtest/gtest.h>

namespace quillmere {
TEST(RequestGuardTest, AnswersOnlyThisServersOwnAddressAndPages) {
  struct Case {
    const char* name;
    const char* method;
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::optional<std::string> fetch_site;
    bool refused;
  };
  const std::nullopt_t none = std::nullopt;
  const Case cases[] = {
      {"plain client", "GET", "127.0.0.1:8765", none, none, false},
      {"localhost", "GET", "localhost:8765", none, none, false},
      {"localhost in capitals", "GET", "LocalHost:8765", none, none, false},
      {"no Host", "GET", none, none, none, true},
      {"another name (DNS rebinding)", "GET", "attacker.example:8765", none, none, true},
      {"another port", "GET", "127.0.0.1:8766", none, none, true},
      {"no port", "GET", "127.0.0.1", none, none, true},
      {"a name ending like ours", "GET", "evil127.0.0.1:8765", none, none, true},
      {"cross-site GET is only read-only", "GET", "127.0.0.1:8765", "http://evil.example",
       "cross-site", false},
      {"our page posts", "POST", "127.0.0.1:8765", "http://127.0.0.1:8765", "same-origin", false},
      {"our page by name", "POST", "localhost:8765", "http://localhost:8765", "same-origin", false},
      {"typed by the user", "POST", "127.0.0.1:8765", none, "none", false},
      {"curl posts", "POST", "127.0.0.1:8765", none, none, false},
      {"another site posts", "POST", "127.0.0.1:8765", "http://evil.example", none, true},
      {"an opaque origin posts", "POST", "127.0.0.1:8765", "null", none, true},
      {"our origin on another port", "POST", "127.0.0.1:8765", "http://127.0.0.1:9999", none,
       true},
      {"https origin", "POST", "127.0.0.1:8765", "https://127.0.0.1:8765", none, true},
      {"cross-site fetch", "POST", "127.0.0.1:8765", none, "cross-site", true},
      {"same-site fetch", "POST", "127.0.0.1:8765", none, "same-site", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request request;
    request.method = c.method;
    // An absent optional leaves the header out, which differs from sending it empty.
    if (c.host) request.headers.set("Host", *c.host);
    if (c.origin) request.headers.set("Origin", *c.origin);
    if (c.fetch_site) request.headers.set("Sec-Fetch-Site", *c.fetch_site);
    EXPECT_EQ(refusal_reason(request, 8765).has_value(), c.refused);
  }
}

TEST(RequestGuardTest, TwoHostHeadersAreRefused) {
  Request request;
  request.method = "GET";
  // insert adds a second field where set would replace the first. The acceptable Host comes first,
  // so only the count can cause the refusal.
  request.headers.insert("Host", "127.0.0.1:8765");
  request.headers.insert("Host", "attacker.example:8765");
  EXPECT_TRUE(refusal_reason(request, 8765).has_value());
}
}  // namespace quillmere
