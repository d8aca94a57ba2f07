#include "foundation/byte_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define QUILLMERE_BYTE_VECTORS 1
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#define QUILLMERE_BYTE_VECTORS 1
#else
#define QUILLMERE_BYTE_VECTORS 0
#endif

namespace quillmere {
namespace {
#if defined(__SSE2__)
// Sixteen bytes, and a mask of the bytes found in them: one bit per byte.
using Block = __m128i;
using Mask = std::uint32_t;
constexpr int MASK_BITS_PER_BYTE = 1;
Block load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
Block splat(char c) { return _mm_set1_epi8(c); }
Block none() { return _mm_setzero_si128(); }
Block equal(Block a, Block b) { return _mm_cmpeq_epi8(a, b); }
Block either(Block a, Block b) { return _mm_or_si128(a, b); }
// Below a blank compared signed: the controls and every byte of non-ASCII text.
Block control_or_non_ascii(Block bytes) {
  return either(_mm_cmplt_epi8(bytes, splat(0x20)), equal(bytes, splat(0x7f)));
}
Mask mask_of(Block found) { return static_cast<Mask>(_mm_movemask_epi8(found)); }
#elif defined(__ARM_NEON)
// NEON has no byte mask move: narrowing each 16-bit lane by four bits leaves four bits per byte.
using Block = uint8x16_t;
using Mask = std::uint64_t;
constexpr int MASK_BITS_PER_BYTE = 4;
Block load(const char* p) { return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p)); }
Block splat(char c) { return vdupq_n_u8(static_cast<std::uint8_t>(c)); }
Block none() { return vdupq_n_u8(0); }
Block equal(Block a, Block b) { return vceqq_u8(a, b); }
Block either(Block a, Block b) { return vorrq_u8(a, b); }
Block control_or_non_ascii(Block bytes) {
  return either(vcltq_u8(bytes, splat(0x20)), vcgeq_u8(bytes, splat(0x7f)));
}
Mask mask_of(Block found) {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(found), 4)), 0);
}
#endif

#if QUILLMERE_BYTE_VECTORS
constexpr std::size_t BLOCK = 16;

// The index in its block of the first byte a non-zero mask marks.
std::size_t first_marked(Mask mask) {
  return static_cast<std::size_t>(__builtin_ctzll(mask)) / MASK_BITS_PER_BYTE;
}

// The bytes of `bytes` that end a plain run.
Mask plain_run_stops(Block bytes) {
  return mask_of(either(either(equal(bytes, splat('"')), equal(bytes, splat('\\'))),
                        control_or_non_ascii(bytes)));
}
#endif
}  // namespace

std::size_t run_without_bytewise(std::string_view text, std::string_view stops) {
  const auto found = std::find_if(text.begin(), text.end(), [&](char c) {
    return stops.find(c) != std::string_view::npos;
  });
  return static_cast<std::size_t>(found - text.begin());
}

std::size_t plain_ascii_run_bytewise(const char* begin, const char* end) {
  const char* p = begin;
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') break;
  }
  return static_cast<std::size_t>(p - begin);
}

std::size_t run_without(std::string_view text, std::string_view stops) {
#if QUILLMERE_BYTE_VECTORS
  const std::size_t count = std::min<std::size_t>(stops.size(), 8);
  Block needles[8];
  for (std::size_t k = 0; k < count; ++k) needles[k] = splat(stops[k]);
  std::size_t at = 0;
  for (; at + BLOCK <= text.size(); at += BLOCK) {
    const Block bytes = load(text.data() + at);
    Block found = none();
    for (std::size_t k = 0; k < count; ++k) found = either(found, equal(bytes, needles[k]));
    if (const Mask mask = mask_of(found)) return at + first_marked(mask);
  }
  return at + run_without_bytewise(text.substr(at), stops);
#else
  return run_without_bytewise(text, stops);
#endif
}

std::size_t plain_ascii_run(const char* begin, const char* end) {
#if QUILLMERE_BYTE_VECTORS
  // Sixteen bytes at a time: most texts (paths, names, times, digests) are long plain runs.
  const auto length = static_cast<std::size_t>(end - begin);
  std::size_t at = 0;
  for (; at + BLOCK <= length; at += BLOCK) {
    if (const Mask stops = plain_run_stops(load(begin + at))) return at + first_marked(stops);
  }
  const std::size_t left = length - at;
  if (left == 0) return length;
  // The last few bytes in one step too, rather than a byte at a time: the sixteen that end the
  // text when it is that long, else a copy of them; only their own bits count.
  Mask stops;
  if (length >= BLOCK) {
    stops = plain_run_stops(load(end - BLOCK)) >> ((BLOCK - left) * MASK_BITS_PER_BYTE);
  } else {
    char tail[BLOCK] = {};
    std::memcpy(tail, begin + at, left);
    stops = plain_run_stops(load(tail)) & ((Mask{1} << (left * MASK_BITS_PER_BYTE)) - 1);
  }
  return stops != 0 ? at + first_marked(stops) : length;
#else
  return plain_ascii_run_bytewise(begin, end);
#endif
}
}  // namespace quillmere
