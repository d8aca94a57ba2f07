#include "foundation/byte_scan.h"

#include <algorithm>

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
}  // namespace quillmere
