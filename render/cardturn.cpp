// The card turned upright, a slice of upright rows at a time, from a map
// of the card's rows and columns.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

#include "platform/vectorunits.h"
#include "render/pageroad.h"

namespace render {

namespace {

#if V350_X86_VECTORS
// Twelve bytes (four BGR pixels) as four 32-bit lanes, and back.
__attribute__((target("ssse3"))) inline __m128i LoadPixels4(const BYTE* p) {
  int32_t tail;
  std::memcpy(&tail, p + 8, 4);
  const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(tail));
  return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
}
__attribute__((target("ssse3"))) inline void StorePixels4(BYTE* p, __m128i lanes, __m128i order) {
  const __m128i v = _mm_shuffle_epi8(lanes, order);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  const int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
  std::memcpy(p + 8, &tail, 4);
}

// The turn of a slice whose card runs are contiguous, in blocks of 4 x 4
// pixels: four card rows of four pixels each are transposed in registers.
// `run` is card row 0's run (count pixels, the slice's last upright row
// first). Returns the card rows done; the pixels of the run past its last
// whole block are left to the caller.
__attribute__((target("ssse3"))) LONG TurnBlocks(const CardMap& map, size_t run, LONG from, LONG h, LONG count,
                                                 BYTE* out, ptrdiff_t rowStep, ptrdiff_t pixelStep, size_t lo,
                                                 size_t hi) {
  constexpr LONG kAhead = 8;
  const bool forward = pixelStep > 0;
  // Four lanes, one pixel each, in column order or reversed.
  const __m128i order = forward ? _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1)
                                : _mm_setr_epi8(12, 13, 14, 8, 9, 10, 4, 5, 6, 0, 1, 2, -1, -1, -1, -1);
  const LONG whole = count & ~LONG(3);
  LONG r = from;
  for (; r + 4 <= h; r += 4) {
    for (LONG a = 0; a < 4 && r + kAhead + a < h; ++a) {
      const uintptr_t ahead = reinterpret_cast<uintptr_t>(map.rows[size_t(r + kAhead + a)]);
      for (uintptr_t at = (ahead + lo) & ~uintptr_t(63); at < ahead + hi; at += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(at));
    }
    const BYTE* s0 = map.rows[size_t(r)] + run;
    const BYTE* s1 = map.rows[size_t(r + 1)] + run;
    const BYTE* s2 = map.rows[size_t(r + 2)] + run;
    const BYTE* s3 = map.rows[size_t(r + 3)] + run;
    // Columns r..r+3 of an upright row start at the lowest address.
    BYTE* base = out + ptrdiff_t(r) * pixelStep + (forward ? 0 : 3 * pixelStep);
    for (LONG q = 0; q < whole; q += 4) {
      const __m128i a0 = LoadPixels4(s0 + 3 * q), a1 = LoadPixels4(s1 + 3 * q);
      const __m128i a2 = LoadPixels4(s2 + 3 * q), a3 = LoadPixels4(s3 + 3 * q);
      const __m128i t0 = _mm_unpacklo_epi32(a0, a1), t1 = _mm_unpacklo_epi32(a2, a3);
      const __m128i t2 = _mm_unpackhi_epi32(a0, a1), t3 = _mm_unpackhi_epi32(a2, a3);
      // Pixel q + j of the run is upright row count - 1 - q - j.
      BYTE* row = base + ptrdiff_t(count - 1 - q) * rowStep;
      StorePixels4(row, _mm_unpacklo_epi64(t0, t1), order);
      StorePixels4(row - rowStep, _mm_unpackhi_epi64(t0, t1), order);
      StorePixels4(row - 2 * rowStep, _mm_unpacklo_epi64(t2, t3), order);
      StorePixels4(row - 3 * rowStep, _mm_unpackhi_epi64(t2, t3), order);
    }
    for (LONG q = whole; q < count; ++q)
      for (LONG a = 0; a < 4; ++a)
        std::memcpy(out + ptrdiff_t(count - 1 - q) * rowStep + ptrdiff_t(r + a) * pixelStep,
                    map.rows[size_t(r + a)] + run + size_t(3 * q), 3);
  }
  return r;
}

// The same in blocks of 16 x 16: sixteen card runs of sixteen pixels, each
// widened to 32-bit lanes, are transposed in four steps that each swap one
// bit of the register number with one bit of the lane number.
__attribute__((target("avx512f,avx512bw,avx512vbmi,prfchw"))) LONG TurnBlocksAvx512(const CardMap& map, size_t run,
                                                                                    LONG h, LONG count, BYTE* out,
                                                                                    ptrdiff_t rowStep,
                                                                                    ptrdiff_t pixelStep, size_t lo,
                                                                                    size_t hi) {
  constexpr LONG kAhead = 32, kWriteAhead = 48;
  constexpr __mmask16 k48 = 0x0FFF;  // twelve lanes: sixteen pixels
  const bool forward = pixelStep > 0;
  alignas(64) uint8_t widen[64], narrow[64];
  for (int i = 0; i < 64; ++i) {
    widen[i] = uint8_t(i % 4 == 3 ? 0 : 3 * (i / 4) + i % 4);
    const int lane = forward ? i / 3 : 15 - i / 3;  // a lane per card row
    narrow[i] = uint8_t(i < 48 ? 4 * lane + i % 3 : 0);
  }
  const __m512i toLanes = _mm512_load_si512(widen), toBytes = _mm512_load_si512(narrow);
  __m512i keep[4], cross[4];
  for (int k = 0; k < 4; ++k) {
    alignas(64) int32_t low[16], high[16];
    for (int l = 0; l < 16; ++l) {
      const bool set = (l >> k) & 1;
      low[l] = set ? 16 + (l ^ (1 << k)) : l;
      high[l] = set ? 16 + l : l ^ (1 << k);
    }
    keep[k] = _mm512_load_si512(low);
    cross[k] = _mm512_load_si512(high);
  }
  const LONG whole = count & ~LONG(15);
  LONG r = 0;
  for (; r + 16 <= h; r += 16) {
    for (LONG a = 0; a < 16 && r + kAhead + a < h; ++a) {
      const uintptr_t ahead = reinterpret_cast<uintptr_t>(map.rows[size_t(r + kAhead + a)]);
      for (uintptr_t at = (ahead + lo) & ~uintptr_t(63); at < ahead + hi; at += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(at));
    }
    // The upright rows' bytes a few blocks on, to be written.
    if (r + kWriteAhead < h)
      for (LONG k = 0; k < count; ++k)
        __builtin_prefetch(out + ptrdiff_t(k) * rowStep + ptrdiff_t(r + kWriteAhead) * pixelStep, 1);
    const BYTE* s[16];
    for (LONG a = 0; a < 16; ++a) s[a] = map.rows[size_t(r + a)] + run;
    BYTE* base = out + ptrdiff_t(r) * pixelStep + (forward ? 0 : 15 * pixelStep);
    for (LONG q = 0; q < whole; q += 16) {
      __m512i v[16];
#pragma GCC unroll 16
      for (int a = 0; a < 16; ++a)
        v[a] = _mm512_permutexvar_epi8(toLanes, _mm512_maskz_loadu_epi32(k48, s[a] + 3 * q));
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k)
#pragma GCC unroll 16
        for (int a = 0; a < 16; ++a)
          if (!((a >> k) & 1)) {
            const __m512i x = v[a], y = v[a | (1 << k)];
            v[a] = _mm512_permutex2var_epi32(x, keep[k], y);
            v[a | (1 << k)] = _mm512_permutex2var_epi32(x, cross[k], y);
          }
      // Pixel q + j of the runs is upright row count - 1 - q - j.
      BYTE* row = base + ptrdiff_t(count - 1 - q) * rowStep;
#pragma GCC unroll 16
      for (int j = 0; j < 16; ++j)
        _mm512_mask_storeu_epi32(row - j * rowStep, k48, _mm512_permutexvar_epi8(toBytes, v[j]));
    }
    for (LONG q = whole; q < count; ++q)
      for (LONG a = 0; a < 16; ++a)
        std::memcpy(out + ptrdiff_t(count - 1 - q) * rowStep + ptrdiff_t(r + a) * pixelStep,
                    map.rows[size_t(r + a)] + run + size_t(3 * q), 3);
  }
  return r;
}

// The same for one-byte pixels in blocks of 16 x 16: four rounds of byte
// interleaves, each rotating the block's eight index bits by one, swap row
// and column. Read backwards, the card rows are taken in reverse so each
// upright run comes out reversed. Returns the card rows done.
LONG TurnByteBlocks16(const CardMap& map, size_t run, LONG h, LONG count, BYTE* out, ptrdiff_t rowStep,
                      ptrdiff_t pixelStep) {
  const bool forward = pixelStep > 0;
  const LONG whole = count & ~LONG(15);
  LONG r = 0;
  for (; r + 16 <= h; r += 16) {
    const BYTE* s[16];
    for (LONG a = 0; a < 16; ++a) s[a] = map.rows[size_t(r + (forward ? a : 15 - a))] + run;
    BYTE* base = out + ptrdiff_t(r) * pixelStep + (forward ? 0 : 15 * pixelStep);
    for (LONG q = 0; q < whole; q += 16) {
      __m128i v[16], t[16];
#pragma GCC unroll 16
      for (int a = 0; a < 16; ++a) v[a] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s[a] + q));
#pragma GCC unroll 4
      for (int round = 0; round < 4; ++round) {
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
          t[2 * i] = _mm_unpacklo_epi8(v[i], v[i + 8]);
          t[2 * i + 1] = _mm_unpackhi_epi8(v[i], v[i + 8]);
        }
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) v[i] = t[i];
      }
      // Byte q + j of the runs is upright row count - 1 - q - j.
      BYTE* row = base + ptrdiff_t(count - 1 - q) * rowStep;
#pragma GCC unroll 16
      for (int j = 0; j < 16; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(row - j * rowStep), v[j]);
    }
    for (LONG q = whole; q < count; ++q)
      for (LONG a = 0; a < 16; ++a)
        out[ptrdiff_t(count - 1 - q) * rowStep + ptrdiff_t(r + a) * pixelStep] = map.rows[size_t(r + a)][run + size_t(q)];
  }
  return r;
}

// The same in blocks of 8 x 8, from card row `from`.
LONG TurnByteBlocks(const CardMap& map, size_t run, LONG from, LONG h, LONG count, BYTE* out, ptrdiff_t rowStep,
                    ptrdiff_t pixelStep) {
  const bool forward = pixelStep > 0;
  const LONG whole = count & ~LONG(7);
  LONG r = from;
  for (; r + 8 <= h; r += 8) {
    const BYTE* s[8];
    for (LONG a = 0; a < 8; ++a) s[a] = map.rows[size_t(r + (forward ? a : 7 - a))] + run;
    BYTE* base = out + ptrdiff_t(r) * pixelStep + (forward ? 0 : 7 * pixelStep);
    auto load = [](const BYTE* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
    auto store = [](BYTE* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); };
    for (LONG q = 0; q < whole; q += 8) {
      const __m128i x0 = _mm_unpacklo_epi8(load(s[0] + q), load(s[1] + q));
      const __m128i x1 = _mm_unpacklo_epi8(load(s[2] + q), load(s[3] + q));
      const __m128i x2 = _mm_unpacklo_epi8(load(s[4] + q), load(s[5] + q));
      const __m128i x3 = _mm_unpacklo_epi8(load(s[6] + q), load(s[7] + q));
      const __m128i y0 = _mm_unpacklo_epi16(x0, x1), y1 = _mm_unpackhi_epi16(x0, x1);
      const __m128i y2 = _mm_unpacklo_epi16(x2, x3), y3 = _mm_unpackhi_epi16(x2, x3);
      const __m128i z[4] = {_mm_unpacklo_epi32(y0, y2), _mm_unpackhi_epi32(y0, y2), _mm_unpacklo_epi32(y1, y3),
                            _mm_unpackhi_epi32(y1, y3)};
      // Byte q + j of the runs is upright row count - 1 - q - j.
      BYTE* row = base + ptrdiff_t(count - 1 - q) * rowStep;
      for (int j = 0; j < 4; ++j) {
        store(row - 2 * j * rowStep, z[j]);
        store(row - (2 * j + 1) * rowStep, _mm_srli_si128(z[j], 8));
      }
    }
    for (LONG q = whole; q < count; ++q)
      for (LONG a = 0; a < 8; ++a)
        out[ptrdiff_t(count - 1 - q) * rowStep + ptrdiff_t(r + a) * pixelStep] = map.rows[size_t(r + a)][run + size_t(q)];
  }
  return r;
}
#endif

}  // namespace

template <size_t bpp>
void TurnSlice(const CardMap& map, LONG w, LONG h, LONG first, LONG count, BYTE* out, ptrdiff_t rowStep,
               ptrdiff_t pixelStep) {
  constexpr LONG kAhead = 8;
  if (count <= 0 || first < 0 || first + count > w) return;
  const size_t* cols = map.cols.data() + (w - 1 - first);
  // The run of each card row lies in [lo, hi); away from bled margins it
  // is the row's own neighbouring pixels.
  size_t lo = *cols, hi = *cols + bpp;
  bool contiguous = true;
  for (LONG i = 1; i < count; ++i) {
    const size_t at = *(cols - i);
    contiguous = contiguous && at + bpp * size_t(i) == *cols;
    lo = std::min(lo, at);
    hi = std::max(hi, at + bpp);
  }
  LONG r = 0;
#if V350_X86_VECTORS
  if (bpp == 3 && contiguous && count >= 16 && CpuHasAvx512Vbmi())
    r = TurnBlocksAvx512(map, lo, h, count, out, rowStep, pixelStep, lo, hi);
  if (bpp == 3 && contiguous && count >= 4 && CpuHasSsse3())
    r = TurnBlocks(map, lo, r, h, count, out, rowStep, pixelStep, lo, hi);
  if (bpp == 1 && contiguous && count >= 16) r = TurnByteBlocks16(map, lo, h, count, out, rowStep, pixelStep);
  if (bpp == 1 && contiguous && count >= 8) r = TurnByteBlocks(map, lo, r, h, count, out, rowStep, pixelStep);
#endif
  for (out += ptrdiff_t(r) * pixelStep; r < h; ++r, out += pixelStep) {
    if (r + kAhead < h) {
      const uintptr_t ahead = reinterpret_cast<uintptr_t>(map.rows[size_t(r + kAhead)]);
      for (uintptr_t at = (ahead + lo) & ~uintptr_t(63); at < ahead + hi; at += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(at));
    }
    const BYTE* src = map.rows[size_t(r)];
    BYTE* dst = out;
    if (contiguous) {
      src += *cols;
      for (LONG i = 0; i < count; ++i, src -= bpp, dst += rowStep) std::memcpy(dst, src, bpp);
    } else {
      for (LONG i = 0; i < count; ++i, dst += rowStep) std::memcpy(dst, src + *(cols - i), bpp);
    }
  }
}
template void TurnSlice<1>(const CardMap&, LONG, LONG, LONG, LONG, BYTE*, ptrdiff_t, ptrdiff_t);
template void TurnSlice<3>(const CardMap&, LONG, LONG, LONG, LONG, BYTE*, ptrdiff_t, ptrdiff_t);

}  // namespace render
