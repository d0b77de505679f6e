// Methods 1 and 6: error diffusion.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "halftone/alloc.h"
#include "halftone/methods.h"

namespace ht {

namespace {

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// What a sample decides under method 1: its dot and the four pushes of its
// error (truncated sixteenths), worked out once for every value.
struct Diffusion {
  uint8_t dot;
  int8_t right, belowLeft, below, belowRight;
};

const Diffusion* DiffusionTable() {
  static const auto table = [] {
    std::array<Diffusion, 256> t{};
    for (int v = 0; v < 256; ++v) {
      const int dot = v > 128 ? 0xFF : 0x00, e = v - dot;
      t[v] = {uint8_t(dot), int8_t(e * 7 / 16), int8_t(e * 3 / 16), int8_t(e * 5 / 16), int8_t(e / 16)};
    }
    return t;
  }();
  return table.data();
}

// One row of method 1. The value carried to the right and the samples of
// the row below that are still receiving stay in registers; each push is
// still clamped on its own, so the bytes are those of pushing into the rows
// one sample at a time.
template <bool kBelow>
inline void DiffuseRow(const Diffusion* table, uint8_t* s, uint8_t* d, uint8_t* below, size_t w) {
  int cur = s[0];
  int prev = 0, mid = kBelow ? below[0] : 0;
  size_t x = 0;
  for (; x + 1 < w; ++x) {
    const Diffusion q = table[cur];
    d[x] = q.dot;
    cur = Clamp255(s[x + 1] + q.right);
    s[x + 1] = static_cast<uint8_t>(cur);
    if constexpr (kBelow) {
      if (x > 0) below[x - 1] = Clamp255(prev + q.belowLeft);
      prev = Clamp255(mid + q.below);
      mid = Clamp255(below[x + 1] + q.belowRight);
    }
  }
  const Diffusion q = table[cur];
  d[x] = q.dot;
  if constexpr (kBelow) {
    if (x > 0) below[x - 1] = Clamp255(prev + q.belowLeft);
    below[x] = Clamp255(mid + q.below);
  }
}

}  // namespace

void ErrorDiffusion(uint8_t* src, const PlaneArea& area) {
  const size_t w = area.width;
  const Diffusion* table = DiffusionTable();
  for (size_t y = 0; y < area.rows; ++y) {
    uint8_t* s = src + y * area.srcStride;
    uint8_t* d = area.dst + y * area.dstStride;
    if (y + 1 < area.rows)
      DiffuseRow<true>(table, s, d, s + area.srcStride, w);
    else
      DiffuseRow<false>(table, s, d, nullptr, w);
  }
}

namespace {

// One push of method 6: (42 * t + ew) / 42, truncated, is t + floor(ew / 42),
// plus one when that is negative and ew is no multiple of 42.
struct StuckiPush {
  int32_t floor = 0, inexact = 0;
  StuckiPush() = default;
  explicit StuckiPush(int32_t ew) : floor(ew / 42 - (ew % 42 < 0)), inexact(ew % 42 != 0) {}
  int32_t Into(int32_t target) const {
    const int32_t t = target + floor;
    return t + (inexact & (t < 0));
  }
};

// The pushes of weights 1, 2, 4 and 8 for errors within the range.
constexpr int32_t kStuckiTableRange = 160;
using StuckiPushes = std::array<std::array<StuckiPush, 4>, 2 * kStuckiTableRange + 1>;

const StuckiPushes& StuckiPushTable() {
  static const StuckiPushes table = [] {
    StuckiPushes t{};
    for (int32_t e = -kStuckiTableRange; e <= kStuckiTableRange; ++e)
      for (int k = 0; k < 4; ++k) t[size_t(e + kStuckiTableRange)][size_t(k)] = StuckiPush(e * (1 << k));
    return t;
  }();
  return table;
}

}  // namespace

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
  const StuckiPushes& table = StuckiPushTable();
  for (size_t y = 0; y < area.rows; ++y) {
    int32_t* l0 = rowOf(y);
    int32_t* l1 = rowOf(y + 1);
    int32_t* l2 = rowOf(y + 2);
    uint8_t* d = area.dst + y * area.dstStride;
    // The levels still receiving stay in registers: a0..a2 are this row's
    // x..x+2, b0..b4 and c0..c4 the next rows' x-2..x+2. Pushes into rows
    // below the plane land in a row that is never read.
    int32_t a0 = l0[0], a1 = l0[1], b0 = l1[-2], b1 = l1[-1], b2 = l1[0], b3 = l1[1];
    int32_t c0 = l2[-2], c1 = l2[-1], c2 = l2[0], c3 = l2[1];
    for (size_t x = 0; x < w; ++x) {
      int32_t a2 = l0[x + 2], b4 = l1[x + 2], c4 = l2[x + 2];
      const int32_t t = a0;
      const bool on = t > 72;
      d[x] = on ? 0xFF : 0x00;
      const int32_t e = on ? t - 144 : t;
      StuckiPush p1, p2, p4, p8;
      if (e >= -kStuckiTableRange && e <= kStuckiTableRange) {
        const auto& q = table[size_t(e + kStuckiTableRange)];
        p1 = q[0], p2 = q[1], p4 = q[2], p8 = q[3];
      } else {
        p1 = StuckiPush(e), p2 = StuckiPush(e * 2), p4 = StuckiPush(e * 4), p8 = StuckiPush(e * 8);
      }
      a1 = p8.Into(a1);
      a2 = p4.Into(a2);
      b0 = p2.Into(b0), b1 = p4.Into(b1), b2 = p8.Into(b2), b3 = p4.Into(b3), b4 = p2.Into(b4);
      c0 = p1.Into(c0), c1 = p2.Into(c1), c2 = p4.Into(c2), c3 = p2.Into(c3), c4 = p1.Into(c4);
      l1[x - 2] = b0;
      l2[x - 2] = c0;
      a0 = a1, a1 = a2;
      b0 = b1, b1 = b2, b2 = b3, b3 = b4;
      c0 = c1, c1 = c2, c2 = c3, c3 = c4;
    }
    l1[w - 2] = b0, l1[w - 1] = b1, l1[w] = b2, l1[w + 1] = b3;
    l2[w - 2] = c0, l2[w - 1] = c1, l2[w] = c2, l2[w + 1] = c3;
    load(y + 3);
  }
  return true;
}

}  // namespace ht
