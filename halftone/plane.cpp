#include <algorithm>
#include <cstring>
#include <memory>

#include "halftone/alloc.h"
#include "halftone/halftone.h"
#include "halftone/methods.h"

HalftoneContext* InitHalftoneContext(HalftoneContext* context) {
  if (context == nullptr) return nullptr;
  std::memset(context, 0, sizeof *context);
  for (int i = 0; i < 256; ++i) context->toneTable[i] = static_cast<int16_t>(i);
  return context;
}

void ReleaseHalftoneContext(HalftoneContext*) {}

BOOL HalftonePlane(HalftoneContext* context, int32_t method, uint8_t* src, uint8_t* dst, uint32_t rows,
                   uint32_t dstWidth, uint32_t srcWidth, int32_t, int32_t) {
  const size_t width = dstWidth < srcWidth ? dstWidth : srcWidth;
  if (rows == 0 || width == 0 || src == nullptr || dst == nullptr) return TRUE;
  const ht::PlaneArea area{src, dst, rows, width, srcWidth, dstWidth};
  switch (static_cast<HalftoneMethod>(method)) {
    case HalftoneMethod::ErrorDiffusion:
      ht::ErrorDiffusion(src, area);
      break;
    case HalftoneMethod::FixedThreshold:
      ht::FixedThreshold(area);
      break;
    case HalftoneMethod::Bayer4x4:
      ht::Bayer4x4(area);
      break;
    case HalftoneMethod::RotatedScreen:
      RotatedScreenHalftone(context, src, srcWidth, rows, 45, dst, dstWidth);
      break;
    case HalftoneMethod::StuckiDiffusion:
      // Without room for its levels, the area is decided by method 2.
      if (!ht::StuckiDiffusion(area)) ht::FixedThreshold(area);
      break;
    case HalftoneMethod::NoOp:
      break;
    case HalftoneMethod::Screen35:
      ht::CirculantScreen(area, 35, 0.05, &Screen35[0][0]);
      break;
    case HalftoneMethod::Screen47:
      ht::CirculantScreen(area, 47, 0.15, &Screen47[0][0]);
      break;
    default:
      ht::OrderedDither(area);
      break;
  }
  return TRUE;
}

namespace ht {

namespace {
inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
}  // namespace

void MapSamples(const PlaneArea& area, const uint8_t (&table)[256]) {
  for (size_t y = 0; y < area.rows; ++y) {
    const uint8_t* s = area.src + y * area.srcStride;
    uint8_t* d = area.dst + y * area.dstStride;
    for (size_t x = 0; x < area.width; ++x) d[x] = table[s[x]];
  }
}

void ErrorDiffusion(uint8_t* src, const PlaneArea& area) {
  const size_t w = area.width;
  for (size_t y = 0; y < area.rows; ++y) {
    uint8_t* s = src + y * area.srcStride;
    uint8_t* d = area.dst + y * area.dstStride;
    uint8_t* below = y + 1 < area.rows ? s + area.srcStride : nullptr;
    for (size_t x = 0; x < w; ++x) {
      const int v = s[x];
      int e;
      if (v > 128) {
        d[x] = 0xFF;
        e = v - 255;
      } else {
        d[x] = 0x00;
        e = v;
      }
      if (e == 0) continue;
      const bool right = x + 1 < w;
      if (right) s[x + 1] = Clamp255(s[x + 1] + e * 7 / 16);
      if (below != nullptr) {
        if (x > 0) below[x - 1] = Clamp255(below[x - 1] + e * 3 / 16);
        below[x] = Clamp255(below[x] + e * 5 / 16);
        if (right) below[x + 1] = Clamp255(below[x + 1] + e / 16);
      }
    }
  }
}

void FixedThreshold(const PlaneArea& area) {
  uint8_t table[256];
  for (int v = 0; v < 256; ++v) table[v] = v > 100 ? 0xFF : 0x00;
  MapSamples(area, table);
}

void Bayer4x4(const PlaneArea& area) {
  static constexpr uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  // q = 16v/255; the level is 0xFF where B < q, and everywhere for q = 16.
  uint8_t q[256];
  for (int v = 0; v < 256; ++v) q[v] = static_cast<uint8_t>(16 * v / 255);
  for (size_t y = 0; y < area.rows; ++y) {
    const uint8_t* s = area.src + y * area.srcStride;
    uint8_t* d = area.dst + y * area.dstStride;
    const uint8_t* b = kBayer[y & 3];
    for (size_t x = 0; x < area.width; ++x) d[x] = b[x & 3] < q[s[x]] ? 0xFF : 0x00;
  }
}

int32_t StuckiLevel(uint8_t v) { return static_cast<int32_t>(v * 144 / 255.0 + 0.5); }

bool StuckiDiffusion(const PlaneArea& area) {
  // Levels of three rows at a time, two padding columns on each side. The
  // push trunc(old + (e * w) / 42.0) equals (42 * old + e * w) / 42 in
  // integers: the exact sum is either whole or at least 1/42 from a whole
  // number, so double rounding cannot move the truncation.
  const size_t w = area.width;
  const size_t stride = w + 4;
  if (stride < w) return false;
  std::unique_ptr<int32_t, decltype(&std::free)> ring(static_cast<int32_t*>(Allocate(stride, 3 * sizeof(int32_t))),
                                                      &std::free);
  if (!ring) return false;
  int32_t level[256];
  for (int v = 0; v < 256; ++v) level[v] = StuckiLevel(static_cast<uint8_t>(v));
  auto rowOf = [&](size_t y) { return ring.get() + (y % 3) * stride + 2; };
  auto load = [&](size_t y) {
    int32_t* l = rowOf(y);
    l[-2] = l[-1] = l[w] = l[w + 1] = 0;
    if (y >= area.rows) {
      std::fill(l, l + w, 0);
      return;
    }
    const uint8_t* s = area.src + y * area.srcStride;
    for (size_t x = 0; x < w; ++x) l[x] = level[s[x]];
  };
  load(0);
  load(1);
  load(2);
  auto push = [](int32_t& target, int32_t ew) { target = (target * 42 + ew) / 42; };
  for (size_t y = 0; y < area.rows; ++y) {
    int32_t* l0 = rowOf(y);
    int32_t* l1 = rowOf(y + 1);
    int32_t* l2 = rowOf(y + 2);
    uint8_t* d = area.dst + y * area.dstStride;
    // Pushes into rows below the plane land in a row that is never read.
    for (size_t x = 0; x < w; ++x) {
      const int32_t t = l0[x];
      int32_t e;
      if (t > 72) {
        d[x] = 0xFF;
        e = t - 144;
      } else {
        d[x] = 0x00;
        e = t;
      }
      if (e == 0) continue;
      push(l0[x + 1], e * 8);
      push(l0[x + 2], e * 4);
      push(l1[x - 2], e * 2);
      push(l1[x - 1], e * 4);
      push(l1[x], e * 8);
      push(l1[x + 1], e * 4);
      push(l1[x + 2], e * 2);
      push(l2[x - 2], e);
      push(l2[x - 1], e * 2);
      push(l2[x], e * 4);
      push(l2[x + 1], e * 2);
      push(l2[x + 2], e);
    }
    load(y + 3);
  }
  return true;
}

}  // namespace ht
