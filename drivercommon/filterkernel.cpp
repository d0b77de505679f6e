#include "drivercommon/filterkernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
// The vector form for L float lanes a register (8: AVX2, 16: AVX-512), in
// blocks of four registers, written once in the compiler's vector types:
// inlined into a function built for the unit, it becomes that unit's code.
// Rounding as Round: truncation of sum + 0.5, limited to 0..255.
template <int L>
struct Lanes;
template <>
struct Lanes<8> {
  typedef float Floats __attribute__((vector_size(32)));
  typedef int32_t Ints __attribute__((vector_size(32)));
  typedef uint8_t Bytes __attribute__((vector_size(8)));
};
template <>
struct Lanes<16> {
  typedef float Floats __attribute__((vector_size(64)));
  typedef int32_t Ints __attribute__((vector_size(64)));
  typedef uint8_t Bytes __attribute__((vector_size(16)));
};

// L bytes as L floats.
template <int L>
[[gnu::always_inline]] inline void Widen(const uint8_t* p, typename Lanes<L>::Floats& out) {
  typename Lanes<L>::Bytes b;
  std::memcpy(&b, p, sizeof b);
  out = __builtin_convertvector(b, typename Lanes<L>::Floats);
}

// L floats rounded to L bytes.
template <int L>
[[gnu::always_inline]] inline void Narrow(const typename Lanes<L>::Floats& sum, uint8_t* p) {
  typename Lanes<L>::Ints v = __builtin_convertvector(sum + 0.5f, typename Lanes<L>::Ints);
  v = v < 0 ? 0 : v;
  v = v > 255 ? 255 : v;
  const typename Lanes<L>::Bytes b = __builtin_convertvector(v, typename Lanes<L>::Bytes);
  std::memcpy(p, &b, sizeof b);
}

// The vector form for L float lanes a register (8: AVX2, 16: AVX-512), in
// blocks of four registers, written once in the compiler's vector types:
// inlined into a function built for the unit, it becomes that unit's code.
// Rounding as Round: truncation of sum + 0.5, limited to 0..255.
template <int L, class At>
[[gnu::always_inline]] inline size_t SumBlocksLanes(const float* taps, int32_t n, At at, float weight, uint8_t* dst,
                                                    size_t k, size_t end) {
  using Floats = typename Lanes<L>::Floats;
  for (; k + 4 * L <= end; k += 4 * L) {
    const uint8_t* s = at(0, k);
    Floats a0, a1, a2, a3, x0, x1, x2, x3;
    Widen<L>(s, x0);
    Widen<L>(s + L, x1);
    Widen<L>(s + 2 * L, x2);
    Widen<L>(s + 3 * L, x3);
    float t = taps[0];
    a0 = t * x0;
    a1 = t * x1;
    a2 = t * x2;
    a3 = t * x3;
    for (int32_t j = 1; j < n; ++j) {
      s = at(j, k);
      Widen<L>(s, x0);
      Widen<L>(s + L, x1);
      Widen<L>(s + 2 * L, x2);
      Widen<L>(s + 3 * L, x3);
      t = taps[j];
      a0 += t * x0;
      a1 += t * x1;
      a2 += t * x2;
      a3 += t * x3;
    }
    if (weight != 1.0f) {
      a0 /= weight;
      a1 /= weight;
      a2 /= weight;
      a3 /= weight;
    }
    Narrow<L>(a0, dst + k);
    Narrow<L>(a1, dst + k + L);
    Narrow<L>(a2, dst + k + 2 * L);
    Narrow<L>(a3, dst + k + 3 * L);
  }
  return k;
}

template <class At>
__attribute__((target("avx2"))) size_t SumBlocksAvx2(const float* taps, int32_t n, At at, float weight, uint8_t* dst,
                                                     size_t k, size_t end) {
  return SumBlocksLanes<8>(taps, n, at, weight, dst, k, end);
}

template <class At>
__attribute__((target("avx512f"))) size_t SumBlocksAvx512(const float* taps, int32_t n, At at, float weight,
                                                          uint8_t* dst, size_t k, size_t end) {
  return SumBlocksLanes<16>(taps, n, at, weight, dst, k, end);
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
