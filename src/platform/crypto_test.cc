/*
 * Checks digests against known answers however the input is cut, and that two random fills differ.
 */
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/file_contents.h"

namespace quillmere {
namespace {
std::string hex(const Sha256Digest& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    // High half first: 0xba gives "b", then "a".
    text += digits[byte >> 4];
    text += digits[byte & 0x0f];
  }
  return text;
}

// The published SHA-256 test vectors, fed in pieces that meet the 64-byte block boundaries in
// every way, through one digest that is started again for each.
TEST(Sha256Test, GivesThePublishedDigestsWhateverThePieces) {
  struct Case {
    std::string bytes;
    const char* digest;
  };
  const Case cases[] = {
      {"", EMPTY_SHA256},
      {"abc", ABC_SHA256},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  Sha256 sha256;
  for (const Case& c : cases) {
    for (std::size_t piece : {1u, 63u, 64u, 65u, 1000000u}) {
      // Byte by byte, the longest input would take a million add calls, so it skips that size.
      if (piece == 1 && c.bytes.size() > 1000) continue;
      sha256.start();
      // Empty input never enters the loop, so finish directly follows start. The 56-byte input in
      // pieces of 63 makes one call, which min cuts to 56.
      for (std::size_t at = 0; at < c.bytes.size(); at += piece) {
        sha256.add(c.bytes.data() + at, std::min(piece, c.bytes.size() - at));
      }
      EXPECT_EQ(hex(sha256.finish()), c.digest) << c.bytes.size() << " in pieces of " << piece;
    }
  }
}

TEST(RandomBytesTest, FillsEveryCallAfresh) {
  unsigned char first[32] = {};
  unsigned char second[32] = {};
  ASSERT_TRUE(fill_random(first, sizeof first));
  ASSERT_TRUE(fill_random(second, sizeof second));
  // Both buffers start as zeros, so fills that wrote nothing would be equal; random ones agree
  // with chance 2^-256.
  EXPECT_FALSE(std::equal(first, first + 32, second));
}
}  // namespace
}  // namespace quillmere
