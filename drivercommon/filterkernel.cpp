#include "drivercommon/filterkernel.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "platform/vectorunits.h"

std::vector<float> MakeGaussianKernel(float radius) {
  const float s = std::fabs(radius / 2.0f) + 0.25f;
  const float reach = 2.0f * s;
  int32_t n = 2 * static_cast<int32_t>(std::ceil(reach - 0.5f)) + 1;
  if (n < 1) n = 1;
  const int32_t half = n / 2;
  std::vector<float> taps(static_cast<size_t>(n), 0.0f);
  const double twoSq = 2.0 * double(s) * double(s);

  for (int32_t i = half + 1; i < n; ++i) {
    float sum = 0.0f;
    for (int k = 1; k <= 50; ++k) {
      const double x = (double(i - half) - 0.5) + 0.02 * k;
      if (x <= double(reach)) sum += std::exp(-(x * x) / twoSq);
    }
    taps[i] = sum / 50.0f;
    taps[n - 1 - i] = taps[i];
  }
  float centre = 0.0f;
  for (int k = 0; k <= 50; ++k) {
    const double x = -0.5 + 0.02 * k;
    centre += std::exp(-(x * x) / twoSq);
  }
  taps[half] = centre / 51.0f;

  float total = 0.0f;
  for (float t : taps) total += t;
  for (float& t : taps) t /= total;
  return taps;
}

std::vector<float> MakeKernelProducts(const std::vector<float>& taps) {
  std::vector<float> table(taps.size() * 256);
  for (size_t j = 0; j < taps.size(); ++j)
    for (int v = 0; v < 256; ++v) table[j * 256 + v] = taps[j] * float(v);
  return table;
}

namespace {

inline uint8_t Round(float sum) {
  const int v = static_cast<int>(sum + 0.5f);
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Position p with only the taps j in [first, last) on the line.
inline void Partial(const float* taps, int32_t half, const uint8_t* src, uint8_t* dst, int32_t p, int32_t first,
                    int32_t last, int32_t stride) {
  float weight = 0.0f;
  for (int32_t j = first; j < last; ++j) weight += taps[j];
  for (int32_t ch = 0; ch < stride; ++ch) {
    float sum = 0.0f;
    for (int32_t j = first; j < last; ++j) sum += taps[j] * float(src[size_t(p + j - half) * stride + ch]);
    dst[size_t(p) * stride + ch] = weight > 0.0f ? Round(sum / weight) : src[size_t(p) * stride + ch];
  }
}

// Byte k of a line: taps[j] * *at(j, k) summed over j in tap order (divided
// by `weight` when it is not 1), rounded. Every form below multiplies and
// adds in single precision, one rounding each (this file is built without
// contraction into fused multiply-adds), so they give the same bytes as the
// product table. Each returns where it stopped: the bytes from there to
// `end` are left to the caller.
template <class At>
size_t SumBlocksPortable(const float* taps, int32_t n, At at, float weight, uint8_t* dst, size_t k, size_t end) {
  constexpr size_t kBlock = 64;
  for (; k + kBlock <= end; k += kBlock) {
    float a[kBlock];
    const float t0 = taps[0];
    const uint8_t* s = at(0, k);
    for (size_t q = 0; q < kBlock; ++q) a[q] = t0 * float(s[q]);
    for (int32_t j = 1; j < n; ++j) {
      s = at(j, k);
      const float t = taps[j];
      for (size_t q = 0; q < kBlock; ++q) a[q] += t * float(s[q]);
    }
    if (weight != 1.0f)
      for (size_t q = 0; q < kBlock; ++q) a[q] /= weight;
    for (size_t q = 0; q < kBlock; ++q) dst[k + q] = Round(a[q]);
  }
  return k;
}

#if V350_X86_VECTORS
// The vector forms: four registers of lanes a block, in single precision,
// rounded as Round (truncation of sum + 0.5, limited to 0..255). (The
// compiler's own vector types would give one body for both units, but it
// turns their byte conversions into one instruction a byte.)

// Eight bytes as eight floats.
__attribute__((target("avx2"))) inline __m256 Widen8(const uint8_t* p) {
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// Blocks of 32 bytes in four registers of eight lanes.
template <class At>
__attribute__((target("avx2"))) size_t SumBlocksAvx2(const float* taps, int32_t n, At at, float weight, uint8_t* dst,
                                                     size_t k, size_t end) {
  const __m256 half = _mm256_set1_ps(0.5f), w = _mm256_set1_ps(weight);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (; k + 32 <= end; k += 32) {
    const uint8_t* s = at(0, k);
    __m256 t = _mm256_set1_ps(taps[0]);
    __m256 a0 = _mm256_mul_ps(t, Widen8(s));
    __m256 a1 = _mm256_mul_ps(t, Widen8(s + 8));
    __m256 a2 = _mm256_mul_ps(t, Widen8(s + 16));
    __m256 a3 = _mm256_mul_ps(t, Widen8(s + 24));
    for (int32_t j = 1; j < n; ++j) {
      s = at(j, k);
      t = _mm256_set1_ps(taps[j]);
      a0 = _mm256_add_ps(a0, _mm256_mul_ps(t, Widen8(s)));
      a1 = _mm256_add_ps(a1, _mm256_mul_ps(t, Widen8(s + 8)));
      a2 = _mm256_add_ps(a2, _mm256_mul_ps(t, Widen8(s + 16)));
      a3 = _mm256_add_ps(a3, _mm256_mul_ps(t, Widen8(s + 24)));
    }
    if (weight != 1.0f) {
      a0 = _mm256_div_ps(a0, w);
      a1 = _mm256_div_ps(a1, w);
      a2 = _mm256_div_ps(a2, w);
      a3 = _mm256_div_ps(a3, w);
    }
    const __m256i i0 = _mm256_cvttps_epi32(_mm256_add_ps(a0, half));
    const __m256i i1 = _mm256_cvttps_epi32(_mm256_add_ps(a1, half));
    const __m256i i2 = _mm256_cvttps_epi32(_mm256_add_ps(a2, half));
    const __m256i i3 = _mm256_cvttps_epi32(_mm256_add_ps(a3, half));
    // The packs work within 128-bit lanes; the permutation puts the four
    // groups of eight back in order.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(i0, i1), _mm256_packs_epi32(i2, i3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), _mm256_permutevar8x32_epi32(bytes, order));
  }
  return k;
}

// Sixteen bytes as sixteen floats.
__attribute__((target("avx512f"))) inline __m512 Widen16(const uint8_t* p) {
  return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

__attribute__((target("avx512f"))) inline void Store16(uint8_t* p, __m512 a) {
  const __m512i v = _mm512_max_epi32(_mm512_cvttps_epi32(_mm512_add_ps(a, _mm512_set1_ps(0.5f))),
                                     _mm512_setzero_si512());
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_cvtusepi32_epi8(v));
}

// Blocks of 64 bytes in four registers of sixteen lanes.
template <class At>
__attribute__((target("avx512f"))) size_t SumBlocksAvx512(const float* taps, int32_t n, At at, float weight,
                                                          uint8_t* dst, size_t k, size_t end) {
  const __m512 w = _mm512_set1_ps(weight);
  for (; k + 64 <= end; k += 64) {
    const uint8_t* s = at(0, k);
    __m512 t = _mm512_set1_ps(taps[0]);
    __m512 a0 = _mm512_mul_ps(t, Widen16(s));
    __m512 a1 = _mm512_mul_ps(t, Widen16(s + 16));
    __m512 a2 = _mm512_mul_ps(t, Widen16(s + 32));
    __m512 a3 = _mm512_mul_ps(t, Widen16(s + 48));
    for (int32_t j = 1; j < n; ++j) {
      s = at(j, k);
      t = _mm512_set1_ps(taps[j]);
      a0 = _mm512_add_ps(a0, _mm512_mul_ps(t, Widen16(s)));
      a1 = _mm512_add_ps(a1, _mm512_mul_ps(t, Widen16(s + 16)));
      a2 = _mm512_add_ps(a2, _mm512_mul_ps(t, Widen16(s + 32)));
      a3 = _mm512_add_ps(a3, _mm512_mul_ps(t, Widen16(s + 48)));
    }
    if (weight != 1.0f) {
      a0 = _mm512_div_ps(a0, w);
      a1 = _mm512_div_ps(a1, w);
      a2 = _mm512_div_ps(a2, w);
      a3 = _mm512_div_ps(a3, w);
    }
    Store16(dst + k, a0);
    Store16(dst + k + 16, a1);
    Store16(dst + k + 32, a2);
    Store16(dst + k + 48, a3);
  }
  return k;
}

// The bytes from k to end (fewer than a block) sixteen at a time, the
// lanes past the end masked off: each lane sums as the blocks above.
template <class At>
__attribute__((target("avx512f,avx512bw,avx512vl"))) size_t SumTailAvx512(const float* taps, int32_t n, At at,
                                                                         float weight, uint8_t* dst, size_t k,
                                                                         size_t end) {
  const __m512 w = _mm512_set1_ps(weight);
  for (; k < end; k += 16) {
    const __mmask16 m = end - k >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (end - k)) - 1);
    __m512 a = _mm512_mul_ps(_mm512_set1_ps(taps[0]),
                             _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(m, at(0, k)))));
    for (int32_t j = 1; j < n; ++j) {
      const __m512 v = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(m, at(j, k))));
      a = _mm512_add_ps(a, _mm512_mul_ps(_mm512_set1_ps(taps[j]), v));
    }
    if (weight != 1.0f) a = _mm512_div_ps(a, w);
    const __m512i v = _mm512_max_epi32(_mm512_cvttps_epi32(_mm512_add_ps(a, _mm512_set1_ps(0.5f))),
                                       _mm512_setzero_si512());
    _mm_mask_storeu_epi8(dst + k, m, _mm512_cvtusepi32_epi8(v));
  }
  return k;
}

// Bytes [from, to) of a line of `total` bytes whose positions lie `stride`
// bytes apart, each with only the taps that fall on the line, renormalised
// by their sum, as Partial sums them, sixteen bytes at a time. A tap off
// the line reads 0 in its lanes and is left out of their weight: a lane's
// sum starts at +0 (as Partial's), the +0 products of the taps before the
// first on the line leave it +0, and those after the last add +0, which
// changes no sum, so each lane sums the same products in the same order.
__attribute__((target("avx512f,avx512bw,avx512vl"))) void PartialsAvx512(const float* taps, int32_t n, int32_t half,
                                                                        const uint8_t* src, uint8_t* dst,
                                                                        int64_t total, int64_t stride, int64_t from,
                                                                        int64_t to) {
  for (int64_t b = from; b < to; b += 16) {
    const __mmask16 lanes = to - b >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (to - b)) - 1);
    __m512 sum = _mm512_setzero_ps(), weight = _mm512_setzero_ps();
    for (int32_t j = 0; j < n; ++j) {
      // Lane q reads byte at + q, on the line while in [0, total).
      const int64_t at = b + (j - half) * stride;
      if (at >= total || at <= -16) continue;
      __mmask16 m = lanes;
      if (at < 0) m &= __mmask16(0xFFFFu << (-at));
      if (total - at < 16) m &= __mmask16((1u << (total - at)) - 1);
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(src) + uintptr_t(at));
      const __m512 t = _mm512_set1_ps(taps[j]);
      const __m512 v = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(m, bytes)));
      sum = _mm512_add_ps(sum, _mm512_mul_ps(t, v));
      weight = _mm512_mask_add_ps(weight, m, weight, t);
    }
    const __mmask16 weighed = _mm512_cmp_ps_mask(weight, _mm512_setzero_ps(), _CMP_GT_OQ);
    const __m512i v = _mm512_max_epi32(
        _mm512_cvttps_epi32(_mm512_add_ps(_mm512_div_ps(sum, weight), _mm512_set1_ps(0.5f))), _mm512_setzero_si512());
    // Where no weight is left, the source byte.
    const __m128i own = _mm_maskz_loadu_epi8(lanes, src + b);
    _mm_mask_storeu_epi8(dst + b, lanes, _mm_mask_mov_epi8(own, weighed, _mm512_cvtusepi32_epi8(v)));
  }
}
#endif

// Where tap j reads on a line of positions `step` bytes apart: byte k + (j
// - half) * step.
struct Along {
  const uint8_t* src;
  size_t back, step;
  const uint8_t* operator()(int32_t j, size_t k) const { return src + (k + size_t(j) * step - back); }
};

#if V350_X86_VECTORS
// The along sums in integers. Each tap is held as q[j] = round(t[j] x 2^F),
// 21 bits cut into three parts of 7 (signed bytes for the dot products),
// and I = sum of q[j] x v[j] is exact. With S the exact sum of t[j] x v[j]:
//   |I / 2^F - S| <= eq = sum over j of |q[j] / 2^F - t[j]| x 255,
// and the float sum A (n products and n - 1 sums, one rounding each) has
//   |A - S| <= ef = gamma(n + 1) x 255 x sum of t[j], gamma(m) = m u / (1 - m u),
// u = 2^-24. Round truncates fl(A + 0.5); below 256 that sum's rounding
// moves it by at most 2^-17, and an integer m is a float, so trunc(fl(A +
// 0.5)) = m whenever A + 0.5 lies in (m + 2^-17, m + 1 - 2^-17). Hence when
// I / 2^F + 0.5 lies further than d = eq + ef + 2^-17 from every integer,
// the byte is floor(I / 2^F + 0.5); a block with a lane within d of one is
// summed again in floats as SumBlocksAvx512 sums it, and that lane taken
// from there. d is worked out from the taps in use (in units of 2^-F,
// rounded up), 2.6 x 10^-4 for radius 5: on noise about one block of
// sixteen bytes in 120 is summed again, on flat areas none.
//
// A flat window (every byte the taps read is the same v) needs no sum: with
// W the exact sum of the taps, |A - v| <= 255 x (|W - 1| + gamma(n + 1) x
// W), and while that stays below 1/2 - 2^-17 the byte is v. MakeDotTaps
// checks it (about 2 x 10^-4 for the normalised kernels).
struct DotTaps {
  static constexpr int32_t kMaxTaps = 12;
  bool usable = false;
  bool flatKeeps = false;  // a flat window's byte is its value
  int32_t n = 0;
  float taps[kMaxTaps] = {};
  uint32_t shift = 0;                    // F
  uint32_t near = 0;                     // d in units of 2^-F
  uint32_t parts[kMaxTaps / 4][3] = {};  // four taps' bytes, high part first
};

DotTaps MakeDotTaps(const float* taps, int32_t n) {
  DotTaps d;
  d.n = n;
  if (n < 1 || n > DotTaps::kMaxTaps) return d;
  std::copy(taps, taps + n, d.taps);
  double weight = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (!(taps[j] >= 0.0f)) return d;
    weight += double(taps[j]);
  }
  const double u = std::ldexp(1.0, -24), gamma = (n + 1) * u / (1 - (n + 1) * u);
  d.flatKeeps = 255.0 * (std::fabs(weight - 1.0) + gamma * weight) + std::ldexp(1.0, -17) < 0.5;
  for (uint32_t f = 24; f >= 8; --f) {
    const double scale = std::ldexp(1.0, int(f));
    uint32_t q[DotTaps::kMaxTaps] = {};
    double eq = 0, sum = 0;
    bool fits = true;
    for (int32_t j = 0; j < n; ++j) {
      const double exact = double(taps[j]) * scale, r = std::nearbyint(exact);
      if (r >= double(1u << 21)) fits = false;
      q[j] = fits ? uint32_t(r) : 0;
      eq += std::fabs(r - exact) * 255.0;
      sum += r;
    }
    const double band = std::ceil(eq + (gamma * 255.0 * weight + std::ldexp(1.0, -17)) * scale) + 1.0;
    // I + 2^(F-1) + d must stay below 2^32, and the band must be narrow.
    if (!fits || sum * 255.0 + scale + band >= 4294967296.0 || band * 64 > scale) continue;
    d.shift = f;
    d.near = uint32_t(band);
    for (int32_t j = 0; j < n; ++j)
      for (int part = 0; part < 3; ++part)
        d.parts[j / 4][part] |= ((q[j] >> (14 - 7 * part)) & 0x7F) << (8 * (j % 4));
    d.usable = true;
    return d;
  }
  return d;
}

// The taps' integer form, kept for the thread's next line with the same taps.
const DotTaps& DotTapsFor(const float* taps, int32_t n) {
  thread_local DotTaps kept;
  if (n != kept.n || n > DotTaps::kMaxTaps || !std::equal(taps, taps + n, kept.taps)) kept = MakeDotTaps(taps, n);
  return kept;
}

// Sixteen bytes of a line from k on, summed along in floats as
// SumBlocksAvx512 sums them, and rounded.
__attribute__((target("avx512f"))) inline __m512i AlongFloat16(const float* taps, int32_t n, Along at, size_t k) {
  __m512 a = _mm512_mul_ps(_mm512_set1_ps(taps[0]), Widen16(at(0, k)));
  for (int32_t j = 1; j < n; ++j) a = _mm512_add_ps(a, _mm512_mul_ps(_mm512_set1_ps(taps[j]), Widen16(at(j, k))));
  return _mm512_max_epi32(_mm512_cvttps_epi32(_mm512_add_ps(a, _mm512_set1_ps(0.5f))), _mm512_setzero_si512());
}

// B blocks of sixteen bytes from k on, each from its 64 source bytes: for
// each four taps a byte permute gathers each lane's four bytes and three
// dot products add them times the taps' three parts.
template <int B, int G>
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vnni"))) inline void AlongDotBlocks(
    const DotTaps& d, Along at, uint8_t* dst, size_t k, size_t limit, const __m512i* index, const __m512i (*parts)[3]) {
  const __m512i halfUnit = _mm512_set1_epi32(int32_t(1u << (d.shift - 1)));
  const __m512i fraction = _mm512_set1_epi32(int32_t((1u << d.shift) - 1));
  const __m512i near = _mm512_set1_epi32(int32_t(d.near)), band = _mm512_set1_epi32(int32_t(2 * d.near));
  const __m128i shift = _mm_cvtsi32_si128(int(d.shift));
  __m512i sum[B];
#pragma GCC unroll 4
  for (int b = 0; b < B; ++b) {
    const size_t from = k + 16 * b - at.back, left = limit - from;
    const __m512i source = left >= 64 ? _mm512_loadu_si512(at.src + from)
                                      : _mm512_maskz_loadu_epi8((__mmask64(1) << left) - 1, at.src + from);
    __m512i hi = _mm512_setzero_si512(), mid = hi, lo = hi;
#pragma GCC unroll 3
    for (int g = 0; g < G; ++g) {
      const __m512i x = _mm512_permutexvar_epi8(index[g], source);
      hi = _mm512_dpbusd_epi32(hi, x, parts[g][0]);
      mid = _mm512_dpbusd_epi32(mid, x, parts[g][1]);
      lo = _mm512_dpbusd_epi32(lo, x, parts[g][2]);
    }
    sum[b] = _mm512_add_epi32(_mm512_add_epi32(_mm512_slli_epi32(hi, 14), _mm512_slli_epi32(mid, 7)),
                              _mm512_add_epi32(lo, halfUnit));
  }
#pragma GCC unroll 4
  for (int b = 0; b < B; ++b) {
    __m512i out = _mm512_srl_epi32(sum[b], shift);
    const __mmask16 close =
        _mm512_cmple_epu32_mask(_mm512_and_si512(_mm512_add_epi32(sum[b], near), fraction), band);
    if (close) [[unlikely]]
      out = _mm512_mask_mov_epi32(out, close, AlongFloat16(d.taps, d.n, at, k + 16 * b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k + 16 * b), _mm512_cvtusepi32_epi8(out));
  }
}

// Whether the 64 bytes from k on read a flat window: every byte of it
// equals the byte `step` after it. The window runs from k - back for 64 + 2
// back bytes, 2 back = (n - 1) x step; that gives 64 + 2 back - step pairs,
// at most 112 - step here and more than 64 with back > 0, compared in two
// loads of 64 (both inside the window).
__attribute__((target("avx512f,avx512bw"))) inline bool FlatWindow(Along at, size_t k) {
  const uint8_t* from = at.src + (k - at.back);
  if (_mm512_cmpneq_epi8_mask(_mm512_loadu_si512(from), _mm512_loadu_si512(from + at.step)) != 0) return false;
  const uint8_t* second = from + 2 * at.back - at.step;
  return _mm512_cmpneq_epi8_mask(_mm512_loadu_si512(second), _mm512_loadu_si512(second + at.step)) == 0;
}

// Bytes from k on in blocks of sixteen, four blocks at a time while they
// last; G groups of four taps. Needs 15 + (n - 1) x step < 64. Four blocks
// whose window is flat keep their bytes (see DotTaps).
template <int G>
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vnni"))) size_t SumAlongDot(const DotTaps& d, Along at,
                                                                                     uint8_t* dst, size_t k,
                                                                                     size_t end) {
  __m512i index[G], parts[G][3];
  for (int32_t g = 0; g < G; ++g) {
    alignas(64) uint8_t bytes[64];
    for (int lane = 0; lane < 16; ++lane)
      for (int b = 0; b < 4; ++b) {
        const int32_t j = 4 * g + b;
        bytes[4 * lane + b] = j < d.n ? uint8_t(lane + j * int32_t(at.step)) : 0;
      }
    index[g] = _mm512_load_si512(bytes);
    for (int part = 0; part < 3; ++part) parts[g][part] = _mm512_set1_epi32(int32_t(d.parts[g][part]));
  }
  const size_t limit = end + at.back;  // the line's bytes end here
  const bool skip = d.flatKeeps && at.back > 0;
  for (; k + 64 <= end; k += 64) {
    // A picture's rows are first read here, most often from memory: the
    // bytes 2 KB on are asked for ahead (a hint, which never faults).
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(at.src) + k + 2048), _MM_HINT_T0);
    if (skip && FlatWindow(at, k))
      _mm512_storeu_si512(dst + k, _mm512_loadu_si512(at.src + k));
    else
      AlongDotBlocks<4, G>(d, at, dst, k, limit, index, parts);
  }
  for (; k + 16 <= end; k += 16) AlongDotBlocks<1, G>(d, at, dst, k, limit, index, parts);
  return k;
}

size_t SumAlongDot(const DotTaps& d, Along at, uint8_t* dst, size_t k, size_t end) {
  switch ((d.n + 3) / 4) {
    case 1: return SumAlongDot<1>(d, at, dst, k, end);
    case 2: return SumAlongDot<2>(d, at, dst, k, end);
    default: return SumAlongDot<3>(d, at, dst, k, end);
  }
}
#endif

// Bytes [k, end) of a line; at(j, k) gives tap j's byte for byte k.
template <class At>
void SumLine(const float* taps, int32_t n, At at, float weight, uint8_t* dst, size_t k, size_t end) {
#if V350_X86_VECTORS
  if constexpr (std::is_same_v<At, Along>) {
    if (weight == 1.0f && CpuHasAvx512Dot() && 15 + size_t(n - 1) * at.step < 64) {
      const DotTaps& d = DotTapsFor(taps, n);
      if (d.usable) k = SumAlongDot(d, at, dst, k, end);
    }
  }
  if (CpuHasAvx512()) k = SumBlocksAvx512(taps, n, at, weight, dst, k, end);
  if (CpuHasAvx512Bw()) k = SumTailAvx512(taps, n, at, weight, dst, k, end);
  if (CpuHasAvx2()) k = SumBlocksAvx2(taps, n, at, weight, dst, k, end);
#endif
  k = SumBlocksPortable(taps, n, at, weight, dst, k, end);
  for (; k < end; ++k) {
    float a = taps[0] * float(*at(0, k));
    for (int32_t j = 1; j < n; ++j) a += taps[j] * float(*at(j, k));
    if (weight != 1.0f) a /= weight;
    dst[k] = Round(a);
  }
}

// Tap j reads row j.
struct Across {
  const uint8_t* const* rows;
  const uint8_t* operator()(int32_t j, size_t k) const { return rows[j] + k; }
};

}  // namespace

void ConvolveRows(const float* taps, int32_t n, const uint8_t* const* rows, uint8_t* dst, size_t length,
                  bool renormalise) {
  if (!taps || !rows || !dst || n < 1) return;
  float weight = 1.0f;
  if (renormalise) {
    weight = 0.0f;
    for (int32_t j = 0; j < n; ++j) weight += taps[j];
    if (!(weight > 0.0f)) weight = 1.0f;
  }
  SumLine(taps, n, Across{rows}, weight, dst, 0, length);
}

void ConvolveLine(const float* table, const float* taps, int32_t n, const uint8_t* src, uint8_t* dst,
                  int32_t length, int32_t stride) {
  if (!table || !taps || !src || !dst || n < 1 || length <= 0 || stride <= 0) return;
  const int32_t half = n / 2;
  // Positions [from, to) with only the taps that fall on the line.
  const auto partials = [&](int32_t from, int32_t to) {
#if V350_X86_VECTORS
    if (CpuHasAvx512Bw())
      return PartialsAvx512(taps, n, half, src, dst, int64_t(length) * stride, stride, int64_t(from) * stride,
                            int64_t(to) * stride);
#endif
    for (int32_t p = from; p < to; ++p)
      Partial(taps, half, src, dst, p, std::max(0, half - p), std::min(n, length - p + half), stride);
  };
  if (length < n) return partials(0, length);
  partials(0, half);
  // Where the whole kernel fits, byte k of the line sums taps[j] * src[k +
  // (j - half) * stride] over j in order: each product is the table's entry
  // (one rounding) and the sums run in the same order, so a block of
  // neighbouring bytes is summed side by side in vector lanes.
  const size_t step = size_t(stride);
  const size_t end = size_t(length - half) * step;
  SumLine(taps, n, Along{src, size_t(half) * step, step}, 1.0f, dst, size_t(half) * step, end);
  partials(length - half, length);
}
