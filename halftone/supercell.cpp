// Dot-cell halftoners: copies of a cell tiled over the plane, with a
// rounding remainder carried from entry to entry.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "halftone/screens.h"

double LevelValue(HalftoneContext*, int32_t t, int32_t L) {
  if (t > L) return 255.0;
  if (L <= 0) return 0.0;
  return t * (255.0 / L);
}

namespace {

// Places copies of a cell at start + a * cellStep + b * rowStep over every
// copy that touches the plane, b in the outer loop, and hands each entry
// that lands on the plane to `decide` in the cell's raster order.
template <typename Decide>
void WalkCells(int32_t cellW, int32_t cellH, int64_t sx, int64_t sy, int64_t cx, int64_t cy, int64_t rx, int64_t ry,
               uint32_t rows, uint32_t width, Decide decide) {
  const int64_t det = cx * ry - cy * rx;
  if (det == 0 || cellW <= 0 || cellH <= 0 || rows == 0 || width == 0) return;
  // Copy origins that can touch the plane lie in this rectangle; its corners
  // give the range of a and b.
  const int64_t x0 = -int64_t{cellW} + 1, x1 = int64_t{width} - 1;
  const int64_t y0 = -int64_t{cellH} + 1, y1 = int64_t{rows} - 1;
  double aMin = INFINITY, aMax = -INFINITY, bMin = INFINITY, bMax = -INFINITY;
  for (int64_t px : {x0, x1})
    for (int64_t py : {y0, y1}) {
      const double dx = double(px - sx), dy = double(py - sy);
      const double a = (dx * double(ry) - dy * double(rx)) / double(det);
      const double b = (double(cx) * dy - double(cy) * dx) / double(det);
      aMin = std::min(aMin, a), aMax = std::max(aMax, a);
      bMin = std::min(bMin, b), bMax = std::max(bMax, b);
    }
  for (int64_t b = int64_t(std::floor(bMin)) - 1; b <= int64_t(std::ceil(bMax)) + 1; ++b)
    for (int64_t a = int64_t(std::floor(aMin)) - 1; a <= int64_t(std::ceil(aMax)) + 1; ++a) {
      const int64_t ox = sx + a * cx + b * rx, oy = sy + a * cy + b * ry;
      if (ox < x0 || ox > x1 || oy < y0 || oy > y1) continue;
      for (int32_t i = 0; i < cellH; ++i) {
        const int64_t y = oy + i;
        if (y < 0 || y >= int64_t{rows}) continue;
        for (int32_t j = 0; j < cellW; ++j) {
          const int64_t x = ox + j;
          if (x < 0 || x >= int64_t{width}) continue;
          decide(i, j, size_t(y) * width + size_t(x));
        }
      }
    }
}

}  // namespace

int32_t SupercellHalftone(HalftoneContext* context, int32_t channel, const uint8_t* src, uint8_t* dst,
                          uint32_t rows, uint32_t width) {
  if (channel < 0 || channel > 2 || src == nullptr || dst == nullptr) return 1;
  uint8_t* m = nullptr;
  int32_t w = 0, h = 0, L = 0, csx = 0, csy = 0, rsx = 0, rsy = 0, anchor[2] = {0, 0}, first[2] = {0, 0};
  if (BuiltinDotCells(context, channel, 0, &m, 0, &w, &h, &L, &csx, &csy, &rsx, &rsy, anchor, first) == 0) {
    std::free(m);
    return 0;
  }
  std::unique_ptr<uint8_t, decltype(&std::free)> cell(m, &std::free);
  double carry = 0;
  WalkCells(w, h, int64_t{first[0]} - anchor[0], int64_t{first[1]} - anchor[1], csx, csy, rsx, rsy, rows, width,
            [&](int32_t i, int32_t j, size_t at) {
              const int32_t t = static_cast<int8_t>(cell.get()[i * w + j]);
              if (t == -1) return;
              const uint8_t v = src[at];
              // White paper gets no dots and leaves the carry alone.
              if (v == 255) {
                dst[at] = 0xFF;
                return;
              }
              const double level = LevelValue(context, t, L);
              if (v + carry > level) {
                dst[at] = 0xFF;
                if (LevelValue(context, t + 1, L) > v + carry) carry = v > level ? carry + (v - level) : 0;
              } else {
                dst[at] = 0x00;
              }
            });
  return 1;
}

// Its cell slot is never filled, and an empty slot is not tiled.
int32_t SupercellHalftoneAt(HalftoneContext*, void*, int32_t, int32_t, int32_t, int32_t, uint64_t, int32_t, int32_t,
                            int32_t, int32_t, const uint8_t*, uint8_t*, uint32_t, uint32_t) {
  return 1;
}

