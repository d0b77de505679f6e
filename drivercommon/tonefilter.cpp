#include "drivercommon/tonefilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "drivercommon/filterkernel.h"
#include "drivercommon/vectorunits.h"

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
    if (!Blur(radius, data, length, height, g, target, sharpen)) return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (overlap) std::memmove(output, target, length);
  return 1;
}

}  // namespace dc
