#include "drivercommon/filterkernel.h"

#include <algorithm>
#include <cmath>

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

}  // namespace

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
  size_t k = size_t(half) * step;
  constexpr size_t kBlock = 64;
  for (; k + kBlock <= end; k += kBlock) {
    const uint8_t* s = src + (k - size_t(half) * step);
    float a[kBlock];
    const float t0 = taps[0];
    for (size_t q = 0; q < kBlock; ++q) a[q] = t0 * float(s[q]);
    for (int32_t j = 1; j < n; ++j) {
      s += step;
      const float t = taps[j];
      for (size_t q = 0; q < kBlock; ++q) a[q] += t * float(s[q]);
    }
    for (size_t q = 0; q < kBlock; ++q) dst[k + q] = Round(a[q]);
  }
  for (; k < end; ++k) {
    const uint8_t* s = src + (k - size_t(half) * step);
    float a = table[s[0]];
    for (int32_t j = 1; j < n; ++j) a += table[size_t(j) * 256 + s[size_t(j) * step]];
    dst[k] = Round(a);
  }
  for (int32_t p = length - half; p < length; ++p) Partial(taps, half, src, dst, p, 0, length - p + half, stride);
}
