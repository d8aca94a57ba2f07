#include "foundation/byte_scan.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quillmere {
std::size_t run_without(std::string_view text, std::string_view stops) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
#ifdef __SSE2__
  const std::size_t count = std::min<std::size_t>(stops.size(), 8);
  __m128i needles[8];
  for (std::size_t k = 0; k < count; ++k) needles[k] = _mm_set1_epi8(stops[k]);
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i found = _mm_setzero_si128();
    for (std::size_t k = 0; k < count; ++k) found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, needles[k]));
    const int mask = _mm_movemask_epi8(found);
    if (mask != 0) return static_cast<std::size_t>(p - begin) + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  for (; p < end; ++p) {
    if (stops.find(*p) != std::string_view::npos) break;
  }
  return static_cast<std::size_t>(p - begin);
}

#ifdef __SSE2__
namespace {
// One bit per byte of `bytes` that ends a plain run.
int run_stops(__m128i bytes) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);  // compared signed: below it are controls and non-ASCII
  const __m128i del = _mm_set1_epi8(0x7f);
  return _mm_movemask_epi8(
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                   _mm_or_si128(_mm_cmplt_epi8(bytes, space), _mm_cmpeq_epi8(bytes, del))));
}
}  // namespace
#endif

std::size_t plain_ascii_run(const char* begin, const char* end) {
  const auto length = static_cast<std::size_t>(end - begin);
#ifdef __SSE2__
  // Sixteen bytes at a time: most texts (paths, names, times, digests) are long plain runs.
  std::size_t at = 0;
  for (; at + 16 <= length; at += 16) {
    const int stops = run_stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at)));
    if (stops != 0) return at + static_cast<std::size_t>(__builtin_ctz(stops));
  }
  const std::size_t left = length - at;
  if (left == 0) return length;
  // The last few bytes in one step too, rather than a byte at a time: the sixteen that end the
  // text when it is that long, else a copy of them; only their own bits count.
  int stops;
  if (length >= 16) {
    stops = run_stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16))) >> (16 - left);
  } else {
    char tail[16] = {};
    std::memcpy(tail, begin + at, left);
    stops = run_stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tail))) & ((1 << left) - 1);
  }
  return stops != 0 ? at + static_cast<std::size_t>(__builtin_ctz(stops)) : length;
#else
  const char* p = begin;
  for (; p < end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') break;
  }
  return static_cast<std::size_t>(p - begin);
#endif
}
}  // namespace quillmere
