// Sixteen BGR pixels split by channel, for the per-pixel steps that test
// each channel against a level.
#pragma once
#include "platform/vectorunits.h"

#if V350_X86_VECTORS
namespace render {

// The blue, green and red bytes of the 16 BGR pixels at px, one register
// each, pixel i in byte i.
__attribute__((target("ssse3"))) inline void SplitChannels16(const unsigned char* px, __m128i out[3]) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 16));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 32));
  // Channel k of pixel i is byte 3i + k: pixels 0..5 lie in a, 5..10 in b,
  // 10..15 in c, by channel.
  const __m128i fa[3] = {_mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                         _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                         _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)};
  const __m128i fb[3] = {_mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1),
                         _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1),
                         _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1)};
  const __m128i fc[3] = {_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13),
                         _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14),
                         _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15)};
  for (int k = 0; k < 3; ++k)
    out[k] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, fa[k]), _mm_shuffle_epi8(b, fb[k])),
                          _mm_shuffle_epi8(c, fc[k]));
}

}  // namespace render
#endif
