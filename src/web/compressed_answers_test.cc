/*
 * Runs accepts_gzip over a table of Accept-Encoding values and compares each verdict with the one
 * written beside it.
 */
#include "web/compressed_answers.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {
TEST(CompressedAnswersTest, AcceptEncodingAcceptsGzipUnlessItWeighsNothing) {
  struct Case { const char* accepted; bool gzip; };
  // In "*, gzip;q=0" the refusal of gzip by name beats the wildcard before it; "gzipped" shows
  // that a name must match whole, not just by its start.
  const Case cases[] = {{"gzip", true},           {"gzip, deflate, br, zstd", true},
                        {"GZIP;Q=0.5", true},     {"x-gzip", true},
                        {"*", true},              {"br;q=1, *;q=0.1", true},
                        {"", false},              {"identity", false},
                        {"deflate, br", false},   {"gzip;q=0", false},
                        {"gzip;q=0.000", false},  {"*, gzip;q=0", false},
                        {"*;q=0", false},         {"gzip;q=nonsense", false},
                        {"gzipped", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accepted);
    EXPECT_EQ(accepts_gzip(c.accepted), c.gzip);
  }
}
}  // namespace
}  // namespace quillmere
