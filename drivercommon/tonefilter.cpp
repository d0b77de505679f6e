#include "drivercommon/tonefilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "drivercommon/filterkernel.h"
#include "platform/vectorunits.h"

namespace dc {

namespace {

void Identity(BYTE table[256]) {
  for (int v = 0; v < 256; ++v) table[v] = BYTE(v);
}

inline BYTE Clamp(int v) { return BYTE(std::clamp(v, 0, 255)); }

struct Geometry {
  size_t rowLength = 0;  // bytes per row, padding included
  size_t pixelBytes = 0; // bytes of pixels per row
  size_t bytesPerPixel = 0;
};

bool CheckPicture(size_t length, INT width, INT height, INT bitsPerPixel, Geometry& g) {
  if (bitsPerPixel != 8 && bitsPerPixel != 24) return false;
  if (width <= 0 || height <= 0) return false;
  g.bytesPerPixel = size_t(bitsPerPixel / 8);
  g.rowLength = length / size_t(height);
  g.pixelBytes = size_t(width) * g.bytesPerPixel;
  return g.rowLength >= g.pixelBytes && g.rowLength > 0;
}

// Scratch memory for bytes that are written before they are read; null
// when it cannot be had.
struct FreeBytes {
  void operator()(BYTE* p) const { std::free(p); }
};
using Scratch = std::unique_ptr<BYTE, FreeBytes>;
Scratch MakeScratch(size_t size) { return Scratch(static_cast<BYTE*>(std::malloc(size ? size : 1))); }

// Blur of a checked picture into `out` (length bytes, not overlapping the
// source), row by row: the rows' own blur is kept for the n rows the next
// row's column taps reach, and each row of `out` is handed to finish(y)
// while it is still in the cache. False when a row is too long to
// convolve; throws std::bad_alloc, with `out` untouched, when scratch
// memory is short.
template <class Finish>
bool Blur(float radius, const BYTE* data, size_t length, INT height, const Geometry& g, BYTE* out, Finish finish) {
  if (g.rowLength > size_t(INT32_MAX)) return false;
  const std::vector<float> taps = MakeGaussianKernel(radius);
  const std::vector<float> table = MakeKernelProducts(taps);
  const int32_t n = int32_t(taps.size()), half = n / 2;
  const INT kept = std::min<INT>(n, height);
  std::vector<BYTE> blurred(size_t(kept) * g.pixelBytes);
  std::vector<const BYTE*> rows(static_cast<size_t>(n));
  auto keptRow = [&](INT y) { return blurred.data() + size_t(y % kept) * g.pixelBytes; };
  const int32_t width = int32_t(g.pixelBytes / g.bytesPerPixel);
  INT next = 0;  // the next row to blur along
  for (INT y = 0; y < height; ++y) {
    for (const INT last = std::min<INT>(height - 1, y + half); next <= last; ++next)
      ConvolveLine(table.data(), taps.data(), n, data + size_t(next) * g.rowLength, keptRow(next), width,
                   int32_t(g.bytesPerPixel));
    // The taps that fall on the picture: rows y - half + j.
    const int32_t first = std::max<int32_t>(0, half - y), end = std::min<int32_t>(n, height - y + half);
    for (int32_t j = first; j < end; ++j) rows[size_t(j - first)] = keptRow(y - half + j);
    const size_t row = size_t(y) * g.rowLength;
    ConvolveRows(taps.data() + first, end - first, rows.data(), out + row, g.pixelBytes, first != 0 || end != n);
    // Padding is not picture.
    std::memcpy(out + row + g.pixelBytes, data + row + g.pixelBytes, g.rowLength - g.pixelBytes);
    finish(y);
  }
  const size_t body = g.rowLength * size_t(height);
  if (length > body) std::memcpy(out + body, data + body, length - body);
  return true;
}

// o[i] = trunc(p[i] + amount x (p[i] - o[i])), limited to 0..255 (0 for
// NaN), for n bytes; in single precision, a product and two sums each
// rounded on its own.
void UnsharpBytes(float amount, const BYTE* p, BYTE* o, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const float v = float(p[i]) + amount * (float(p[i]) - float(o[i]));
    o[i] = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : BYTE(int(v));
  }
}

#if V350_X86_VECTORS
// Sixteen bytes a step; max and min give the same limits as above (maxps
// takes its second operand, 0, for NaN).
__attribute__((target("avx512f"))) void UnsharpRowAvx512(float amount, const BYTE* p, BYTE* o, size_t n) {
  const __m512 a = _mm512_set1_ps(amount), zero = _mm512_setzero_ps(), top = _mm512_set1_ps(255.0f);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512 pv = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
    const __m512 ov = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(o + i))));
    const __m512 v = _mm512_add_ps(pv, _mm512_mul_ps(a, _mm512_sub_ps(pv, ov)));
    const __m512 limited = _mm512_min_ps(_mm512_max_ps(v, zero), top);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm512_cvtusepi32_epi8(_mm512_cvttps_epi32(limited)));
  }
  UnsharpBytes(amount, p + i, o + i, n - i);
}
#endif

#if V350_X86_VECTORS
// Whether a column of one value v blurs to v with these taps: the taps are
// not negative, and with W their exact sum and A the float sum of taps[j] x
// v in order (n products and n - 1 sums, one rounding each), |A - v| <= 255
// x (|W - 1| + gamma(n + 1) x W), gamma(m) = m u / (1 - m u), u = 2^-24.
// Below 1/2 - 2^-17 the rounding (truncation of A + 0.5, itself rounded by
// at most 2^-17 below 256) gives v. About 2 x 10^-4 for the kernels in use.
bool FlatKeepsValue(const float* taps, int32_t n) {
  double weight = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (!(taps[j] >= 0.0f)) return false;
    weight += double(taps[j]);
  }
  const double u = std::ldexp(1.0, -24), gamma = (n + 1) * u / (1 - (n + 1) * u);
  return 255.0 * (std::fabs(weight - 1.0) + gamma * weight) + std::ldexp(1.0, -17) < 0.5;
}

// Sixteen bytes of a row from their column sums: each sum divided by the
// taps' weight when `divide` and rounded as ConvolveRows rounds it, then
// the step above, p + amount x (p - blurred) limited to 0..255, for the
// lanes of m; the bytes in lane order (0 in the lanes outside m).
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline __m128i UnsharpLanesAvx512(__m512 sum, __m512 weight,
                                                                                     bool divide, __m512 amount,
                                                                                     const BYTE* p, __mmask16 m) {
  if (divide) sum = _mm512_div_ps(sum, weight);
  // The blur's byte: the taps are positive and sum to 1, so a sum of their
  // products with bytes (over their weight) is never negative and stays
  // below 255.5; truncating it as a float gives Round's value, limits and
  // all.
  const __m512 ov =
      _mm512_roundscale_ps(_mm512_add_ps(sum, _mm512_set1_ps(0.5f)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __m512 pv = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(m, p)));
  const __m512 v = _mm512_add_ps(pv, _mm512_mul_ps(amount, _mm512_sub_ps(pv, ov)));
  // Above 255 (and +infinity, whose conversion gives 2^31) the unsigned
  // narrowing saturates to 255; max gives 0 for NaN, as UnsharpBytes.
  return _mm512_cvtusepi32_epi8(_mm512_cvttps_epi32(_mm512_max_ps(v, _mm512_setzero_ps())));
}

// The same, stored to o for the lanes of m.
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline void FinishAvx512(__m512 sum, __m512 weight, bool divide,
                                                                               __m512 amount, const BYTE* p, BYTE* o,
                                                                               __mmask16 m) {
  _mm_mask_storeu_epi8(o, m, UnsharpLanesAvx512(sum, weight, divide, amount, p, m));
}

// C vectors of sixteen bytes of a row from k on as floats, the last with
// the lanes of `last`.
template <int C>
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline void WidenRowAvx512(const BYTE* row, size_t k,
                                                                               __mmask16 last, __m512* v) {
#pragma GCC unroll 4
  for (int c = 0; c < C; ++c)
    v[c] = _mm512_cvtepi32_ps(
        _mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(c == C - 1 ? last : __mmask16(0xFFFF), row + k + 16 * c)));
}

// acc (+)= t x v, lane by lane: a product, then a sum unless `start`.
template <int C>
__attribute__((target("avx512f"))) inline void AddTap(float tap, const __m512* v, __m512* acc, bool start) {
  const __m512 t = _mm512_set1_ps(tap);
#pragma GCC unroll 4
  for (int c = 0; c < C; ++c) acc[c] = start ? _mm512_mul_ps(t, v[c]) : _mm512_add_ps(acc[c], _mm512_mul_ps(t, v[c]));
}

// The column sums of R rows of the sharpened picture from the n + R - 1
// rows blurred along that their column taps reach (rows[i + j] is tap j of
// row i), C vectors of sixteen bytes from k on (the last with the lanes of
// `last`). Each widened row serves every output row whose taps reach it;
// each output's sum still runs in tap order, a product and a sum at a time,
// as ConvolveRows sums.
template <int R, int C>
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline void AcrossSumsAvx512(const float* taps, int32_t n,
                                                                                  const BYTE* const* rows, size_t k,
                                                                                  __mmask16 last, __m512 (*acc)[C]) {
  __m512 v[C];
  // Input row r is tap r - i of output row i; n >= R. Rows 0..R-1 start
  // output rows 0..R-1 in turn, rows R..n-1 reach every output row, rows
  // n..n+R-2 finish them.
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) {
    WidenRowAvx512<C>(rows[r], k, last, v);
#pragma GCC unroll 8
    for (int i = 0; i <= r; ++i) AddTap<C>(taps[r - i], v, acc[i], i == r);
  }
  for (int32_t r = R; r < n; ++r) {
    WidenRowAvx512<C>(rows[r], k, last, v);
#pragma GCC unroll 8
    for (int i = 0; i < R; ++i) AddTap<C>(taps[r - i], v, acc[i], false);
  }
#pragma GCC unroll 8
  for (int s = 0; s < R - 1; ++s) {
    WidenRowAvx512<C>(rows[n + s], k, last, v);
#pragma GCC unroll 8
    for (int i = s + 1; i < R; ++i) AddTap<C>(taps[n + s - i], v, acc[i], false);
  }
}

// The R rows' sums rounded and sharpened: each goes straight into the
// unsharp step.
template <int R, int C>
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline void AcrossBlockAvx512(
    const float* taps, int32_t n, const BYTE* const* rows, __m512 weight, bool divide, __m512 amount,
    const BYTE* const* p, BYTE* const* o, size_t k, __mmask16 last) {
  __m512 acc[R][C];
  AcrossSumsAvx512<R, C>(taps, n, rows, k, last, acc);
#pragma GCC unroll 8
  for (int i = 0; i < R; ++i)
#pragma GCC unroll 4
    for (int c = 0; c < C; ++c)
      FinishAvx512(acc[i][c], weight, divide, amount, p[i] + k + 16 * c, o[i] + k + 16 * c,
                   c == C - 1 ? last : __mmask16(0xFFFF));
}

// Sixty-four bytes from k on where the rows the taps reach repeat
// themselves:
// - kEqual: every row holds the same bytes there. A column of one value v
//   sums to v exactly enough to round to v (see FlatKeepsValue), so that
//   is each row's blur.
// - kRepeating: every row repeats itself every `step` bytes (a pixel) from
//   k to k + 63. Then the bytes of each column sum are the same values in
//   the same order as the column `step` bytes before, and so is each float
//   sum: the first sixteen lanes give all 64.
// Both may hold at once.
enum Block : unsigned { kOther = 0, kEqual = 1, kRepeating = 2 };

// The bytes of the 64 from k on that differ from the byte `step` further
// on, among those that have one there.
__attribute__((target("avx512f,avx512bw"))) inline __mmask64 Moves(const BYTE* row, size_t k, size_t step,
                                                                   __mmask64 inside) {
  return _mm512_mask_cmpneq_epi8_mask(inside, _mm512_loadu_si512(row + k),
                                      _mm512_maskz_loadu_epi8(inside, row + k + step));
}

// The comparisons gather in masks, with no branch a row: after the first
// two rows, which settle most blocks of noise.
__attribute__((target("avx512f,avx512bw"))) inline unsigned BlockKind(const BYTE* const* rows, int32_t count,
                                                                      size_t k, size_t step) {
  const __m512i first = _mm512_loadu_si512(rows[0] + k);
  const __mmask64 inside = ~__mmask64(0) >> step;  // the bytes that have one a pixel further on
  __mmask64 differ = _mm512_cmpneq_epi8_mask(_mm512_loadu_si512(rows[1] + k), first);
  __mmask64 moves = Moves(rows[0], k, step, inside) | Moves(rows[1], k, step, inside);
  if (differ && moves) return kOther;
  for (int32_t r = 2; r < count; ++r) {
    differ |= _mm512_cmpneq_epi8_mask(_mm512_loadu_si512(rows[r] + k), first);
    moves |= Moves(rows[r], k, step, inside);
  }
  return (differ ? 0u : kEqual) | (moves ? 0u : kRepeating);
}

// R rows of `length` bytes, as above; rows of pixels of `step` bytes (1
// to 16). The 64-byte blocks that repeat themselves are taken the short
// way when `shortcuts` (full taps, and taps for which FlatKeepsValue holds).
template <int R>
__attribute__((target("avx512f,avx512bw,avx512vl"))) void AcrossAndUnsharpAvx512(const float* taps, int32_t n,
                                                                                 const BYTE* const* rows,
                                                                                 float weight, float amount,
                                                                                 const BYTE* const* p,
                                                                                 BYTE* const* o, size_t length,
                                                                                 size_t step, bool shortcuts) {
  const __m512 w = _mm512_set1_ps(weight), a = _mm512_set1_ps(amount);
  const bool divide = weight != 1.0f;
  size_t k = 0;
  if (shortcuts && !divide) {
    // Byte q of 64 repeats byte q mod step of the first sixteen (copied
    // into each 128-bit lane for the byte shuffle), and lane q of vector c
    // lane (16 c + q) mod step of the first vector.
    alignas(64) BYTE bytes[64];
    for (size_t q = 0, r = 0; q < 64; ++q, r = r + 1 == step ? 0 : r + 1) bytes[q] = BYTE(r);
    const __m512i spread = _mm512_load_si512(bytes);
    __m512i from[4];
    for (int c = 0; c < 4; ++c)
      from[c] = _mm512_cvtepu8_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes + 16 * c)));
    const __mmask64 inside = ~__mmask64(0) >> step;
    for (; k + 64 <= length; k += 64) {
      const unsigned kind = BlockKind(rows, n + R - 1, k, step);
      if (kind == kOther) {
        AcrossBlockAvx512<R, 2>(taps, n, rows, w, false, a, p, o, k, 0xFFFF);
        AcrossBlockAvx512<R, 2>(taps, n, rows, w, false, a, p, o, k + 32, 0xFFFF);
        continue;
      }
      if (!(kind & kRepeating)) {
        // Equal rows: their bytes are the blur.
#pragma GCC unroll 8
        for (int i = 0; i < R; ++i)
#pragma GCC unroll 4
          for (int c = 0; c < 4; ++c) {
            const size_t at = k + 16 * size_t(c);
            const __m512 v = _mm512_cvtepi32_ps(
                _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + at))));
            FinishAvx512(v, w, false, a, p[i] + at, o[i] + at, 0xFFFF);
          }
        continue;
      }
      // Repeating rows: the first sixteen lanes' blur (the rows' bytes when
      // they are equal as well) gives the lanes beyond.
      __m512 acc[R][1];
      if (kind & kEqual) {
        const __m512 v =
            _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + k))));
#pragma GCC unroll 8
        for (int i = 0; i < R; ++i) acc[i][0] = v;
      } else {
        AcrossSumsAvx512<R, 1>(taps, n, rows, k, 0xFFFF, acc);
      }
#pragma GCC unroll 8
      for (int i = 0; i < R; ++i) {
        if (Moves(p[i], k, step, inside) == 0) {
          // The source row repeats as well, and so does its output: sixteen
          // bytes give all 64.
          const __m128i first = UnsharpLanesAvx512(acc[i][0], w, false, a, p[i] + k, 0xFFFF);
          _mm512_storeu_si512(o[i] + k, _mm512_shuffle_epi8(_mm512_broadcast_i32x4(first), spread));
          continue;
        }
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) {
          const size_t at = k + 16 * size_t(c);
          FinishAvx512(_mm512_permutexvar_ps(from[c], acc[i][0]), w, false, a, p[i] + at, o[i] + at, 0xFFFF);
        }
      }
    }
  }
  for (; k + 32 <= length; k += 32) AcrossBlockAvx512<R, 2>(taps, n, rows, w, divide, a, p, o, k, 0xFFFF);
  for (; k < length; k += 16) {
    const __mmask16 m = length - k >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (length - k)) - 1);
    AcrossBlockAvx512<R, 1>(taps, n, rows, w, divide, a, p, o, k, m);
  }
}

// Sharpen of a checked picture into `out` (not overlapping the source) in
// one pass of rows: each row is blurred along into a ring of the rows the
// column taps reach, and eight output rows at a time are blurred across and
// sharpened from the ring while it is in the cache. The same bytes as Blur
// followed by UnsharpRow. False when a row is too long; throws
// std::bad_alloc, with `out` untouched, when memory is short.
bool SharpenRowsAvx512(float radius, float amount, const BYTE* data, size_t length, INT height, const Geometry& g,
                       BYTE* out) {
  constexpr INT kRows = 8;
  if (g.rowLength > size_t(INT32_MAX)) return false;
  const std::vector<float> taps = MakeGaussianKernel(radius);
  const std::vector<float> table = MakeKernelProducts(taps);
  const int32_t n = int32_t(taps.size()), half = n / 2;
  const bool shortcuts = FlatKeepsValue(taps.data(), n);
  const INT kept = std::min<INT>(n + kRows - 1, height);
  const auto ring = std::make_unique_for_overwrite<BYTE[]>(size_t(kept) * g.pixelBytes);
  std::vector<const BYTE*> rows(static_cast<size_t>(n + kRows - 1));
  auto keptRow = [&](INT y) { return ring.get() + size_t(y % kept) * g.pixelBytes; };
  const int32_t width = int32_t(g.pixelBytes / g.bytesPerPixel);
  const BYTE* p[kRows];
  BYTE* o[kRows];
  INT next = 0;  // the next row to blur along
  for (INT y = 0; y < height;) {
    // Rows whose taps all fall on the picture go eight at a time.
    const bool inside = n >= kRows && y >= half && y + kRows - 1 + half < height;
    const INT count = inside ? kRows : 1;
    for (const INT last = std::min<INT>(height - 1, y + count - 1 + half); next <= last; ++next)
      ConvolveLine(table.data(), taps.data(), n, data + size_t(next) * g.rowLength, keptRow(next), width,
                   int32_t(g.bytesPerPixel));
    for (INT i = 0; i < count; ++i) {
      p[i] = data + size_t(y + i) * g.rowLength;
      o[i] = out + size_t(y + i) * g.rowLength;
    }
    if (inside) {
      for (int32_t r = 0; r < n + kRows - 1; ++r) rows[size_t(r)] = keptRow(y - half + r);
      AcrossAndUnsharpAvx512<kRows>(taps.data(), n, rows.data(), 1.0f, amount, p, o, g.pixelBytes, g.bytesPerPixel,
                                    shortcuts);
    } else {
      // Only the taps that fall on the picture, renormalised.
      const int32_t first = std::max<int32_t>(0, half - y), end = std::min<int32_t>(n, height - y + half);
      for (int32_t j = first; j < end; ++j) rows[size_t(j - first)] = keptRow(y - half + j);
      float weight = 1.0f;
      if (first != 0 || end != n) {
        weight = 0.0f;
        for (int32_t j = first; j < end; ++j) weight += taps[size_t(j)];
        if (!(weight > 0.0f)) weight = 1.0f;
      }
      AcrossAndUnsharpAvx512<1>(taps.data() + first, end - first, rows.data(), weight, amount, p, o, g.pixelBytes,
                                g.bytesPerPixel, false);
    }
    // Padding is not picture.
    for (INT i = 0; i < count; ++i) std::memcpy(o[i] + g.pixelBytes, p[i] + g.pixelBytes, g.rowLength - g.pixelBytes);
    y += count;
  }
  const size_t body = g.rowLength * size_t(height);
  if (length > body) std::memcpy(out + body, data + body, length - body);
  return true;
}
#endif

void UnsharpRow(float amount, const BYTE* p, BYTE* o, size_t n) {
#if V350_X86_VECTORS
  if (CpuHasAvx512()) return UnsharpRowAvx512(amount, p, o, n);
#endif
  UnsharpBytes(amount, p, o, n);
}

bool Overlap(const BYTE* a, const BYTE* b, size_t length) { return a < b + length && b < a + length; }

}  // namespace

void BuildGammaTable(float gamma, BYTE table[256]) {
  const double exponent = 1.0 / double(gamma);
  for (int v = 0; v < 256; ++v) {
    const double t = 255.0 * std::pow(double(v) / 255.0, exponent);
    table[v] = Clamp(int(t));
  }
}

INT BlurPicture(float radius, const BYTE* data, size_t length, INT width, INT height, INT bitsPerPixel, BYTE* output,
                size_t outputSize) {
  Geometry g;
  if (!data || !output || outputSize < length || !CheckPicture(length, width, height, bitsPerPixel, g)) return 0;
  try {
    const auto none = [](INT) {};
    if (!Overlap(data, output, length)) return Blur(radius, data, length, height, g, output, none) ? 1 : 0;
    Scratch result = MakeScratch(length);
    if (!result || !Blur(radius, data, length, height, g, result.get(), none)) return 0;
    std::memmove(output, result.get(), length);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

ToneSharpenFilter::ToneSharpenFilter() {
  std::memset(Channels, 0, sizeof Channels);
  std::memset(GammaTable, 0, sizeof GammaTable);
  std::memset(GammaTableOn, 0, sizeof GammaTableOn);
  for (INT i = 0; i < 4; ++i) ResetChannel(i);
  SetGamma(1.23f, 1.23f, 1.23f);
  SetGreyGamma(1.23f);
  SetContrast(0.0f, 121);
}

ToneSharpenFilter::~ToneSharpenFilter() = default;

void ToneSharpenFilter::ResetChannel(INT index) {
  if (index < 0 || index > 3) return;
  const INT first = index == 3 ? 0 : index;
  for (INT i = first; i <= index; ++i) {
    Identity(ToneTable[i]);
    ToneTableOn[i] = 0;
  }
  Channels[index] = {1.0f, 0, 255, 0, 255};
}

void ToneSharpenFilter::SetGamma(float first, float second, float third) {
  if (!(first > 0.0f) || !(second > 0.0f) || !(third > 0.0f)) return;
  const float gammas[3] = {first, second, third};
  for (int i = 0; i < 3; ++i) {
    BuildGammaTable(gammas[i], GammaTable[i]);
    GammaTableOn[i] = 1;
  }
}

void ToneSharpenFilter::SetGreyGamma(float gamma) {
  if (!(gamma > 0.0f)) return;
  BuildGammaTable(gamma, GreyGammaTable);
  GreyGammaTableOn = 1;
}

void ToneSharpenFilter::SetContrast(float contrast, INT pivot) {
  for (int v = 0; v < 256; ++v) {
    const int a = Clamp(v + int(float(v - pivot) * contrast + 0.5f));
    ContrastTable[v] = Clamp(a + int(float(a) * contrast + 0.5f));
  }
  ContrastTableOn = contrast != 0.0f ? 1 : 0;
}

INT ToneSharpenFilter::Sharpen(float radius, float amount, const BYTE* data, size_t length, INT width, INT height,
                               BYTE* output, size_t outputSize, size_t expectedLength, INT bitsPerPixel) {
  if (!data || !output || length != expectedLength) return 0;
  Geometry g;
  if (!CheckPicture(length, width, height, bitsPerPixel, g)) return 0;
  if (bitsPerPixel == 8 && length == size_t(width) * size_t(height) + 1024) {
    data += 1024;
    length -= 1024;
    if (!CheckPicture(length, width, height, bitsPerPixel, g)) return 0;
  }
  if (outputSize < length) return 0;

  // The blur goes straight into the output, unless that is the source.
  const bool overlap = Overlap(data, output, length);
  Scratch separate;
  BYTE* target = output;
  try {
    if (overlap) {
      separate = MakeScratch(length);
      if (!separate) return 0;
      target = separate.get();
    }
    // Each row is sharpened as soon as its blur is done; padding and
    // trailing bytes hold the source's values.
    const auto sharpen = [&](INT y) {
      const size_t row = size_t(y) * g.rowLength;
      UnsharpRow(amount, data + row, target + row, g.pixelBytes);
    };
#if V350_X86_VECTORS
    if (CpuHasAvx512Bw()) {
      if (!SharpenRowsAvx512(radius, amount, data, length, height, g, target)) return 0;
    } else
#endif
    if (!Blur(radius, data, length, height, g, target, sharpen)) return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (overlap) std::memmove(output, target, length);
  return 1;
}

}  // namespace dc
