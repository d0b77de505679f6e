// Method 5: a 20 x 20 screen addressed through rotated coordinates.
#include <cmath>
#include <memory>

#include "halftone/alloc.h"
#include "halftone/methods.h"
#include "halftone/screens.h"

namespace ht {

namespace {
// Folds any integer into 0..19: -3 becomes 17.
inline size_t Wrap20(int64_t v) {
  int64_t m = v % 20;
  return static_cast<size_t>(m < 0 ? m + 20 : m);
}
}  // namespace

void RotatedScreen(const PlaneArea& area, int32_t angle) {
  // Degrees to radians; the method passes 45.
  const double a = static_cast<double>(angle) * 3.1415926535 / 180.0;
  const double c = std::cos(a);
  const double s = std::sin(a);
  // Rows are counted upward from the last one: row y sits at height u = h - y.
  const int64_t h = static_cast<int64_t>(area.rows) - 1;
  // 0xFF where v / 255 * 254 > T or v > 250; thresholds run 0..254.
  int32_t limit[256];
  for (int v = 0; v < 256; ++v) {
    const double m = v / 255.0 * 254;
    int32_t l = 0;
    while (l <= 255 && m > l) ++l;
    // limit[v] is the first integer not below m, so thresholds under it pass: v 128 gives m about
    // 127.5 and limit 128, v 0 gives 0 and always ink, and v above 250 passes every threshold.
    limit[v] = v > 250.0 ? 256 : l;
  }
  // Per-column products x c and x s, as the rule writes them.
  std::unique_ptr<double, decltype(&std::free)> products(static_cast<double*>(Allocate(area.width, 2 * sizeof(double))),
                                                         &std::free);
  double* xc = products.get();
  double* xs = xc != nullptr ? xc + area.width : nullptr;
  if (xc != nullptr) {
    for (size_t x = 0; x < area.width; ++x) {
      xc[x] = static_cast<double>(x) * c;
      xs[x] = static_cast<double>(x) * s;
    }
  }
  for (size_t y = 0; y < area.rows; ++y) {
    const uint8_t* src = area.src + y * area.srcStride;
    uint8_t* d = area.dst + y * area.dstStride;
    const double u = static_cast<double>(h - static_cast<int64_t>(y));
    const double us = u * s;
    const double uc = u * c;
    for (size_t x = 0; x < area.width; ++x) {
      const double px = xc != nullptr ? xc[x] : static_cast<double>(x) * c;
      const double py = xs != nullptr ? xs[x] : static_cast<double>(x) * s;
      // (x, u) rotated by the angle: rx = x c - u s and ry = h - (x s + u c), each truncated
      // toward zero before wrapping; at x 0 on the last row, u is 0 and ry is h.
      const int64_t rx = static_cast<int64_t>(px - us);
      const int64_t ry = h - static_cast<int64_t>(py + uc);
      // Qualified with :: to reach the global 20 x 20 table rather than this function, indexed by
      // rx then ry.
      const int32_t t = ::RotatedScreen[Wrap20(rx)][Wrap20(ry)];
      d[x] = t < limit[src[x]] ? 0xFF : 0x00;
    }
  }
}

}  // namespace ht

// Covers the narrower of the two row widths and does nothing for empty input; returns TRUE on
// every path.
BOOL RotatedScreenHalftone(HalftoneContext*, const uint8_t* src, uint32_t srcWidth, uint32_t rows, int32_t angle,
                           uint8_t* dst, uint32_t dstWidth) {
  const size_t width = dstWidth < srcWidth ? dstWidth : srcWidth;
  if (rows == 0 || width == 0 || src == nullptr || dst == nullptr) return TRUE;
  ht::RotatedScreen({src, dst, rows, width, srcWidth, dstWidth}, angle);
  return TRUE;
}
