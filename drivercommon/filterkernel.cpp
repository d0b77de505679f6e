#include "drivercommon/filterkernel.h"

#include <algorithm>
#include <cmath>

#include "drivercommon/vectorunits.h"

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
#endif

// Bytes [k, end) of a line; at(j, k) gives tap j's byte for byte k.
template <class At>
void SumLine(const float* taps, int32_t n, At at, float weight, uint8_t* dst, size_t k, size_t end) {
#if V350_X86_VECTORS
  if (CpuHasAvx512()) k = SumBlocksAvx512(taps, n, at, weight, dst, k, end);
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

// Where tap j reads on a line of positions `step` bytes apart: byte k + (j
// - half) * step.
struct Along {
  const uint8_t* src;
  size_t back, step;
  const uint8_t* operator()(int32_t j, size_t k) const { return src + (k + size_t(j) * step - back); }
};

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
  if (length < n) {
    for (int32_t p = 0; p < length; ++p)
      Partial(taps, half, src, dst, p, std::max(0, half - p), std::min(n, length - p + half), stride);
    return;
  }
  for (int32_t p = 0; p < half; ++p) Partial(taps, half, src, dst, p, half - p, n, stride);
  // Where the whole kernel fits, byte k of the line sums taps[j] * src[k +
  // (j - half) * stride] over j in order: each product is the table's entry
  // (one rounding) and the sums run in the same order, so a block of
  // neighbouring bytes is summed side by side in vector lanes.
  const size_t step = size_t(stride);
  const size_t end = size_t(length - half) * step;
  SumLine(taps, n, Along{src, size_t(half) * step, step}, 1.0f, dst, size_t(half) * step, end);
  for (int32_t p = length - half; p < length; ++p) Partial(taps, half, src, dst, p, 0, length - p + half, stride);
}
