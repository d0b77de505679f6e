// Three-channel and variant halftoners.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "halftone/alloc.h"
#include "halftone/halftone.h"

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<uint8_t, FreeDeleter>;

struct Screen {
  Block matrix;
  int32_t width = 0, height = 0;
};

// The three resource screens; false when one cannot be had.
bool LoadScreens(HalftoneContext* context, Screen (&screens)[3]) {
  for (int32_t k = 0; k < 3; ++k) {
    uint8_t* m = nullptr;
    int32_t maxLevel = 0;
    if (LoadResourceScreen(context, k, 0, &m, 0, &screens[k].width, &screens[k].height, &maxLevel) == 0) {
      std::free(m);
      return false;
    }
    screens[k].matrix.reset(m);
    if (screens[k].width <= 0 || screens[k].height <= 0) return false;
  }
  return true;
}

// Screens every channel of a 24-bit picture: 0xFF where p = 255 or the
// screen cell exceeds 255 - p.
void ScreenPicture(const uint8_t* src, uint8_t* dst, size_t rows, size_t width, const Screen (&screens)[3]) {
  for (size_t y = 0; y < rows; ++y) {
    for (size_t k = 0; k < 3; ++k) {
      const Screen& s = screens[k];
      const uint8_t* row = s.matrix.get() + (y % size_t(s.height)) * size_t(s.width);
      size_t c = 0;
      for (size_t x = 0; x < width; ++x) {
        const size_t i = (y * width + x) * 3 + k;
        const uint8_t p = src[i];
        dst[i] = p == 255 || row[c] > 255 - p ? 0xFF : 0x00;
        if (++c == size_t(s.width)) c = 0;
      }
    }
  }
}

bool FitsInt32(uint32_t v) { return v <= 0x7FFFFFFFu; }

}  // namespace

int32_t HalftoneRgbScreens(HalftoneContext* context, int32_t, const uint8_t* src, uint8_t* dst, uint32_t rows,
                           uint32_t width, int32_t) {
  if (src == nullptr || dst == nullptr || rows == 0 || width == 0) return 1;
  if (!FitsInt32(rows) || !FitsInt32(width)) return 0;
  Screen screens[3];
  if (!LoadScreens(context, screens)) return 0;
  const size_t pixels = size_t(rows) * width;  // both below 2^31
  Block result(static_cast<uint8_t*>(ht::Allocate(pixels, 3)));
  if (!result) return 0;
  ScreenPicture(src, result.get(), rows, width, screens);
  uint8_t* turned = nullptr;
  uint32_t tw = 0, th = 0;
  if (!RotateImage(context, result.get(), int32_t(width), int32_t(rows), &turned, &tw, &th, 24, 2)) return 0;
  Block owned(turned);
  std::memcpy(dst, turned, pixels * 3);
  return 1;
}

int32_t HalftoneRgbRotated(HalftoneContext* context, int32_t, const uint8_t* src, uint8_t* dst, uint32_t rows,
                           uint32_t width) {
  if (src == nullptr || dst == nullptr || rows == 0 || width == 0) return 1;
  if (!FitsInt32(rows) || !FitsInt32(width)) return 0;
  Screen screens[3];
  if (!LoadScreens(context, screens)) return 0;
  const size_t pixels = size_t(rows) * width;
  uint8_t* turnedSrc = nullptr;
  uint32_t tw = 0, th = 0;
  if (!RotateImage(context, src, int32_t(width), int32_t(rows), &turnedSrc, &tw, &th, 24, 1)) return 0;
  Block ownedSrc(turnedSrc);
  Block result(static_cast<uint8_t*>(ht::Allocate(pixels, 3)));
  if (!result) return 0;
  ScreenPicture(turnedSrc, result.get(), th, tw, screens);
  uint8_t* back = nullptr;
  uint32_t bw = 0, bh = 0;
  if (!RotateImage(context, result.get(), int32_t(tw), int32_t(th), &back, &bw, &bh, 24, 3)) return 0;
  Block ownedBack(back);
  std::memcpy(dst, back, pixels * 3);
  return 1;
}

// Its screen slot is never filled, and an empty slot is not tiled.
int32_t ThresholdScreenSkeleton(HalftoneContext*, int32_t, const uint8_t*, uint8_t*, uint32_t, uint32_t) { return 1; }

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
  Block cell(m);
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

int32_t PushAgainstLevel(double v, double T, double d) {
  if (v >= T && v > 0) return v >= T + T / d + 0.5 ? 255 : static_cast<int32_t>(v + v / 10 + 0.5);
  return v < T - T / d + 0.5 ? 0 : static_cast<int32_t>(v - v / 10 + 0.5);
}

int32_t ShearedScreenPush(HalftoneContext*, const uint8_t* inA, const uint8_t* inB, const uint8_t* inC,
                          uint8_t* outA, uint8_t* outB, uint8_t* outC, int32_t width, int32_t height) {
  static constexpr int32_t S[6][6] = {{34, 27, 26, 12, 25, 30}, {21, 8, 9, 35, 6, 17}, {20, 29, 0, 3, 5, 14},
                                      {18, 7, 1, 2, 33, 16},    {15, 10, 31, 11, 4, 19}, {28, 13, 22, 24, 23, 32}};
  if (width <= 0 || height <= 0 || (inA == nullptr && inB == nullptr && inC == nullptr)) return 0;
  const bool a = inA != nullptr && outA != nullptr;
  const bool b = inB != nullptr && outB != nullptr;
  const bool c = inC != nullptr && outC != nullptr;
  const int64_t w = width, h = height, ox = 0, oy = h;
  auto at = [&](int64_t x, int64_t y) { return size_t(y) * size_t(w) + size_t(x); };
  const int64_t iEnd = h + 2 * (w / 6);
  const int64_t jBegin = -(2 * (h / 6) + 1), jEnd = w + 2 * (h / 6);
  for (int64_t i = 0; i < iEnd; ++i) {
    for (int64_t j = jBegin; j < jEnd; ++j) {
      // Planes C and B share the walk; B shears twice as fast.
      for (int plane = 0; plane < 2; ++plane) {
        const bool isC = plane == 0;
        if (!(isC ? c : b) || i >= h) continue;
        const int64_t t = (i - oy) - (isC ? 1 : 2) * ((j - ox) / 6);
        const int64_t q = t / 6;
        const int64_t row = 5 - std::llabs(t) % 6;
        const int64_t x = j >= 0 ? j - q : j - q + 5;
        const int64_t column = j >= 0 ? std::llabs(j - ox) % 6 : 5 - std::llabs(j - ox) % 6;
        if (x < 0 || x >= w) continue;
        if (isC) {
          outC[at(x, i)] = static_cast<uint8_t>(PushAgainstLevel(inC[at(x, i)], S[row][column], 10));
        } else {
          const int32_t v = inB[at(x, i)] * 36 / 255;
          outB[at(x, i)] = static_cast<uint8_t>(PushAgainstLevel(v, S[row][column], 15));
        }
      }
      if (a && j >= 0 && j < w) {
        const int64_t u = (j - ox) - (i - oy) / 6;
        const int64_t q = u / 6;
        const int64_t column = 5 - std::llabs(u) % 6;
        int64_t row, y;
        if (i > 6 * (oy / 6)) {
          row = std::llabs(i - oy) % 6;
          y = i - q - 5;
        } else {
          row = 5 - std::llabs(i - oy) % 6;
          y = i - q;
        }
        if (y >= 0 && y < h) outA[at(j, y)] = static_cast<uint8_t>(PushAgainstLevel(inA[at(j, y)], S[row][column], 10));
      }
    }
  }
  return 0;
}

int32_t EngineStub0(HalftoneContext*, int32_t, int32_t, void*) { return 0; }
BOOL EngineStub1(HalftoneContext*, int32_t, int32_t, int32_t) { return TRUE; }
int32_t EngineStub2(HalftoneContext*, int32_t, int32_t) { return 0; }
