// Methods 1 and 6: error diffusion.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Clamp255 of -128..383 as a lookup: the sums of a sample and a push stay
// within -55..311.
struct ClampTable {
  uint8_t at[512];
  uint8_t operator()(int v) const { return at[v + 128]; }
};

const ClampTable& Clamps() {
  static const ClampTable table = [] {
    ClampTable t{};
    for (int v = -128; v < 384; ++v) t.at[v + 128] = Clamp255(v);
    return t;
  }();
  return table;
}

// One row of method 1 run step by step beside other rows; the same pushes
// as DiffuseRow<true>.
struct DiffusionRow {
  uint8_t *s, *d, *below;
  int cur, prev, mid;

  // Reads the row's first sample; the cells read are final.
  void Start() {
    cur = s[0];
    prev = 0;
    mid = below[0];
  }

  // Sample x < w - 1: reads the next sample and the cell below it, and
  // writes the cell below-left (from x = 1), which gets no further push
  // from this row.
  template <bool kFirst>
  inline void Step(const Diffusion* table, const ClampTable& clamp, size_t x) {
    const Diffusion q = table[cur];
    d[x] = q.dot;
    cur = clamp(s[x + 1] + q.right);
    s[x + 1] = static_cast<uint8_t>(cur);
    if (!kFirst) below[x - 1] = clamp(prev + q.belowLeft);
    prev = clamp(mid + q.below);
    mid = clamp(below[x + 1] + q.belowRight);
  }

  // The last sample, x = w - 1.
  void Last(const Diffusion* table, size_t x) {
    const Diffusion q = table[cur];
    d[x] = q.dot;
    if (x > 0) below[x - 1] = Clamp255(prev + q.belowLeft);
    below[x] = Clamp255(mid + q.below);
  }

  // Whatever step x is, when the row has one; x == 0 starts the row.
  void StepAt(const Diffusion* table, const ClampTable& clamp, size_t x, size_t w) {
    if (x == 0) Start();
    if (x + 1 < w) {
      if (x == 0)
        Step<true>(table, clamp, x);
      else
        Step<false>(table, clamp, x);
    } else if (x + 1 == w) {
      Last(table, x);
    }
  }
};

// Each row runs this many samples behind the one above it. A row reads a
// cell of the next row one sample ahead and writes it one sample behind, and
// the next row reads it one sample ahead of itself: two samples behind, every
// cell has taken the pushes from above before the pushes from its left, as
// when the rows run one after the other.
constexpr size_t kDiffusionLag = 2;

// kRows rows, each with a row below, run side by side: their chains of
// pushes along the row overlap.
template <size_t kRows>
void DiffuseRows(const Diffusion* table, uint8_t* s, size_t srcStride, uint8_t* d, size_t dstStride, size_t w) {
  DiffusionRow rows[kRows];
  for (size_t k = 0; k < kRows; ++k) {
    rows[k].s = s + k * srcStride;
    rows[k].below = rows[k].s + srcStride;
    rows[k].d = d + k * dstStride;
  }
  constexpr size_t kSpread = (kRows - 1) * kDiffusionLag;
  const size_t steps = w + kSpread;
  // Step i: row k at sample i - k * lag. Between the start of the last row
  // and the end of the first, every row is inside with a next sample.
  const ClampTable& clamp = Clamps();
  const size_t steadyFrom = std::min(kSpread + 1, steps), steadyTo = std::max(steadyFrom, w - 1);
  auto checked = [&](size_t i) {
    for (size_t k = 0; k < kRows; ++k)
      if (i >= k * kDiffusionLag) rows[k].StepAt(table, clamp, i - k * kDiffusionLag, w);
  };
  size_t i = 0;
  for (; i < steadyFrom; ++i) checked(i);
  for (; i < steadyTo; ++i)
    for (size_t k = 0; k < kRows; ++k) rows[k].template Step<false>(table, clamp, i - k * kDiffusionLag);
  for (; i < steps; ++i) checked(i);
}

constexpr size_t kDiffusionRows = 4;

}  // namespace

void ErrorDiffusion(uint8_t* src, const PlaneArea& area) {
  const size_t w = area.width;
  const Diffusion* table = DiffusionTable();
  size_t y = 0;
  // Blocks of rows that all have a row below.
  for (; y + kDiffusionRows < area.rows; y += kDiffusionRows)
    DiffuseRows<kDiffusionRows>(table, src + y * area.srcStride, area.srcStride, area.dst + y * area.dstStride,
                                area.dstStride, w);
  for (; y < area.rows; ++y) {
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

#if !defined(__SSE2__)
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
#endif

}  // namespace

int32_t StuckiLevel(uint8_t v) { return static_cast<int32_t>(v * 144 / 255.0 + 0.5); }

#if defined(__SSE2__)

namespace {

// Method 6 runs eight rows at once, one in each 16-bit lane, each row
// kStuckiLag samples behind the one above: at step i, lane k decides sample
// x = i - kStuckiLag * k of its row. A lane holds its row's levels at x and
// x + 1 and the next two rows' levels at x - 2..x + 1; the three levels at
// x + 2 come in at each step, and the next rows' levels at x - 2 leave it,
// final as far as it is concerned. The lane below takes those in one step
// later as its own x + 2, so each cell takes the pushes of the rows above
// it, then those from its left, as when the rows run one after the other.
constexpr ptrdiff_t kStuckiLanes = 8;
constexpr ptrdiff_t kStuckiLag = 5;
// Steps from lane 0's start to lane 7's.
constexpr ptrdiff_t kStuckiSpread = (kStuckiLanes - 1) * kStuckiLag;

struct StuckiLanes {
  __m128i a0, a1, b0, b1, b2, b3, c0, c1, c2, c3;
};

// A push of e * w / 42 into level t, truncated: with f and c the floor and
// the ceiling of e * w / 42, the new level is min(t + c, max(t + f, 0)).
struct StuckiWeight {
  __m128i floor, ceiling;
  __m128i Into(__m128i t) const {
    return _mm_min_epi16(_mm_add_epi16(t, ceiling), _mm_max_epi16(_mm_add_epi16(t, floor), _mm_setzero_si128()));
  }
};

// floor(e * w / 42) for |e| <= 84 is the high half of (e + 84) * magic less
// 2 * w, and the ceiling 2 * w less the high half of (84 - e) * magic.
inline StuckiWeight Weigh(__m128i biased, __m128i negated, int16_t magic, int16_t w) {
  const __m128i m = _mm_set1_epi16(magic), twice = _mm_set1_epi16(int16_t(2 * w));
  return {_mm_sub_epi16(_mm_mulhi_epi16(biased, m), twice), _mm_sub_epi16(twice, _mm_mulhi_epi16(negated, m))};
}

// One step: a2, b4 and c4 are the levels coming in at x + 2; bOut and cOut
// get the next rows' levels leaving at x - 2. Returns the lanes' dots (all
// bits on or off). Lanes off in active push nothing. Levels stay within
// -72..216 (they start within 0..144, a sample's errors are at most 72
// either way, the weights into a sample add up to 42, and a truncated push
// ends between zero and the exact sum), so errors stay within -72..72.
template <bool kAllActive>
inline __m128i StuckiStep(StuckiLanes& s, __m128i a2, __m128i b4, __m128i c4, __m128i active, __m128i& bOut,
                          __m128i& cOut) {
  const __m128i on = _mm_cmpgt_epi16(s.a0, _mm_set1_epi16(72));
  __m128i e = _mm_sub_epi16(s.a0, _mm_and_si128(on, _mm_set1_epi16(144)));
  if constexpr (!kAllActive) e = _mm_and_si128(e, active);
  const __m128i biased = _mm_add_epi16(e, _mm_set1_epi16(84)), negated = _mm_sub_epi16(_mm_set1_epi16(84), e);
  const StuckiWeight w1 = Weigh(biased, negated, 1561, 1), w2 = Weigh(biased, negated, 3121, 2);
  const StuckiWeight w4 = Weigh(biased, negated, 6242, 4), w8 = Weigh(biased, negated, 12484, 8);
  s.a0 = w8.Into(s.a1);
  s.a1 = w4.Into(a2);
  bOut = w2.Into(s.b0);
  s.b0 = w4.Into(s.b1);
  s.b1 = w8.Into(s.b2);
  s.b2 = w4.Into(s.b3);
  s.b3 = w2.Into(b4);
  cOut = w1.Into(s.c0);
  s.c0 = w2.Into(s.c1);
  s.c1 = w4.Into(s.c2);
  s.c2 = w2.Into(s.c3);
  s.c3 = w1.Into(c4);
  return on;
}

// Dots of eight steps from i on (lanes in rows), each row's eight bytes to
// its x = i - kStuckiLag * k.
inline void StoreDots(const __m128i (&dots)[8], uint8_t* const (&dst)[kStuckiLanes], ptrdiff_t i) {
  __m128i q[4], r[4];
  for (int j = 0; j < 4; ++j) {
    const __m128i pair = _mm_packs_epi16(dots[2 * j], dots[2 * j + 1]);
    q[j] = _mm_unpacklo_epi8(pair, _mm_srli_si128(pair, 8));
  }
  r[0] = _mm_unpacklo_epi16(q[0], q[1]);
  r[1] = _mm_unpackhi_epi16(q[0], q[1]);
  r[2] = _mm_unpacklo_epi16(q[2], q[3]);
  r[3] = _mm_unpackhi_epi16(q[2], q[3]);
  const __m128i rows[4] = {_mm_unpacklo_epi32(r[0], r[2]), _mm_unpackhi_epi32(r[0], r[2]),
                           _mm_unpacklo_epi32(r[1], r[3]), _mm_unpackhi_epi32(r[1], r[3])};
  for (ptrdiff_t k = 0; k < kStuckiLanes; ++k) {
    const __m128i v = k % 2 ? _mm_srli_si128(rows[k / 2], 8) : rows[k / 2];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst[k] + i - kStuckiLag * k), v);
  }
}

// Levels of eight samples: (144 * v + 127) / 255 is v * 144 / 255 rounded.
inline __m128i Levels(const uint8_t* src) {
  const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)), _mm_setzero_si128());
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(144)), _mm_set1_epi16(127));
  return _mm_srli_epi16(_mm_mulhi_epu16(t, _mm_set1_epi16(int16_t(0x8081))), 7);
}

// The levels of eight rows of width w as the lanes take them in: column j,
// lane k holds row k's level at x = j - kPad - kStuckiLag * k, 0 outside the
// row.
template <ptrdiff_t kPad>
void SkewedLevels(const uint8_t* const (&src)[kStuckiLanes], ptrdiff_t w, int16_t* to, ptrdiff_t columns,
                  const int16_t (&level)[256]) {
  auto column = [&](ptrdiff_t j) {
    for (ptrdiff_t k = 0; k < kStuckiLanes; ++k) {
      const ptrdiff_t x = j - kPad - kStuckiLag * k;
      to[j * kStuckiLanes + k] = x >= 0 && x < w ? level[src[k][x]] : 0;
    }
  };
  ptrdiff_t j = 0;
  for (; j < kPad + kStuckiSpread; ++j) column(j);
  // Eight columns from eight rows, turned.
  for (; j + 8 - kPad <= w; j += 8) {
    __m128i r[8], t[8], u[8];
    for (ptrdiff_t k = 0; k < kStuckiLanes; ++k) r[k] = Levels(src[k] + (j - kPad - kStuckiLag * k));
    for (int k = 0; k < 4; ++k) {
      t[2 * k] = _mm_unpacklo_epi16(r[2 * k], r[2 * k + 1]);
      t[2 * k + 1] = _mm_unpackhi_epi16(r[2 * k], r[2 * k + 1]);
    }
    for (int k = 0; k < 2; ++k) {
      u[4 * k] = _mm_unpacklo_epi32(t[4 * k], t[4 * k + 2]);
      u[4 * k + 1] = _mm_unpackhi_epi32(t[4 * k], t[4 * k + 2]);
      u[4 * k + 2] = _mm_unpacklo_epi32(t[4 * k + 1], t[4 * k + 3]);
      u[4 * k + 3] = _mm_unpackhi_epi32(t[4 * k + 1], t[4 * k + 3]);
    }
    auto* out = reinterpret_cast<__m128i*>(to + j * kStuckiLanes);
    for (int c = 0; c < 4; ++c) {
      _mm_store_si128(out + 2 * c, _mm_unpacklo_epi64(u[c], u[c + 4]));
      _mm_store_si128(out + 2 * c + 1, _mm_unpackhi_epi64(u[c], u[c + 4]));
    }
  }
  for (; j < columns; ++j) column(j);
}

}  // namespace

bool StuckiDiffusion(const PlaneArea& area) {
  // The push trunc(old + (e * w) / 42.0) equals (42 * old + e * w) / 42 in
  // integers: the exact sum is either whole or at least 1/42 from a whole
  // number, so double rounding cannot move the truncation. Levels fit in
  // 16 bits.
  const size_t w = area.width;
  if (w == 0) return true;
  if (w > SIZE_MAX / 64) return false;
  // Working levels, two padding columns on the left: rows y + 2..y + 9 as
  // the lanes take them in (lane k's column x at x + kStuckiLag * k), then
  // rows y and y + 1, which the rows above have pushed into. A spare row
  // takes the dots of rows below the plane, whose samples are a row of 0.
  constexpr ptrdiff_t kPad = 2;
  const size_t span = w + size_t(kStuckiSpread + kPad) + 4;
  const size_t count = span * size_t(kStuckiLanes + 2) + w;
  std::unique_ptr<int16_t, decltype(&std::free)> storage(static_cast<int16_t*>(Allocate(count, sizeof(int16_t))),
                                                         &std::free);
  if (!storage) return false;
  std::memset(storage.get(), 0, count * sizeof(int16_t));
  int16_t* incoming = storage.get();
  int16_t* row0 = incoming + span * kStuckiLanes + kPad;
  int16_t* row1 = row0 + span;
  uint8_t* spare = reinterpret_cast<uint8_t*>(incoming + span * size_t(kStuckiLanes + 2));
  const uint8_t* blank = spare + w;
  int16_t level[256];
  for (int v = 0; v < 256; ++v) level[v] = int16_t(StuckiLevel(static_cast<uint8_t>(v)));
  auto levels = [&](size_t y, int16_t* to) {
    const uint8_t* src = area.src + y * area.srcStride;
    for (size_t x = 0; x < w; ++x) to[x] = level[src[x]];
  };
  levels(0, row0);
  if (area.rows > 1) levels(1, row1);
  const ptrdiff_t width = ptrdiff_t(w);
  for (size_t y = 0; y < area.rows; y += kStuckiLanes) {
    uint8_t* dst[kStuckiLanes];
    const uint8_t* src[kStuckiLanes];
    for (size_t k = 0; k < size_t(kStuckiLanes); ++k) {
      src[k] = y + k + 2 < area.rows ? area.src + (y + k + 2) * area.srcStride : blank;
      dst[k] = y + k < area.rows ? area.dst + (y + k) * area.dstStride : spare;
    }
    SkewedLevels<kPad>(src, width, incoming, ptrdiff_t(span), level);
    StuckiLanes s{};
    __m128i bOut = _mm_setzero_si128(), cOut = _mm_setzero_si128(), a2, b4, c4;
    auto takeIn = [&](ptrdiff_t i) {
      a2 = _mm_insert_epi16(_mm_slli_si128(bOut, 2), row0[i + 2], 0);
      b4 = _mm_insert_epi16(_mm_slli_si128(cOut, 2), row1[i + 2], 0);
      c4 = _mm_load_si128(reinterpret_cast<const __m128i*>(incoming + (i + 2 + kPad) * kStuckiLanes));
    };
    // Lane 7's next rows are rows y + 8 and y + 9; what leaves it is final.
    auto handOn = [&](ptrdiff_t x) {
      row0[x] = int16_t(_mm_extract_epi16(bOut, 7));
      row1[x] = int16_t(_mm_extract_epi16(cOut, 7));
    };
    auto checked = [&](ptrdiff_t i) {
      alignas(16) int16_t lanes[kStuckiLanes];
      for (ptrdiff_t k = 0; k < kStuckiLanes; ++k) {
        const ptrdiff_t x = i - kStuckiLag * k;
        lanes[k] = int16_t(x >= 0 && x < width ? -1 : 0);
      }
      takeIn(i);
      const __m128i active = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), StuckiStep<false>(s, a2, b4, c4, active, bOut, cOut));
      for (ptrdiff_t k = 0; k < kStuckiLanes; ++k) {
        const ptrdiff_t x = i - kStuckiLag * k;
        if (x >= 0 && x < width) dst[k][x] = uint8_t(lanes[k]);
      }
      const ptrdiff_t x = i - kStuckiSpread - 2;
      if (x >= 0 && x < width) handOn(x);
    };
    // From step -4 on, when lane 0's registers fill up, until lane 7 has
    // let its x = w + 1 go. Between lane 7's x = 2 and lane 0's last, every
    // lane is inside its row and what leaves lane 7 is too.
    ptrdiff_t i = -4;
    for (; i < kStuckiSpread + 2; ++i) checked(i);
    for (; i + 8 <= width; i += 8) {
      __m128i dots[8];
      for (ptrdiff_t j = 0; j < 8; ++j) {
        takeIn(i + j);
        dots[j] = StuckiStep<true>(s, a2, b4, c4, _mm_set1_epi16(-1), bOut, cOut);
        handOn(i + j - kStuckiSpread - 2);
      }
      StoreDots(dots, dst, i);
    }
    for (; i < width + kStuckiSpread + 2; ++i) checked(i);
  }
  return true;
}

#else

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

#endif

}  // namespace ht
