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

#if defined(__SSE2__)
// The weights into the next row and the one after, x-2..x+2.
constexpr int kStuckiWeights[2][5] = {{2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}};

// Levels stay within -72..216: a sample's errors are at most 72 either way,
// the weights into a sample add up to 42, and each truncation moves a level
// towards zero.
constexpr int32_t kStuckiLowest = -72, kStuckiHighest = 216;

// What a level decides: the floors and inexact flags (all bits) of its
// error's pushes into the two rows below, x-2..x+2 in lanes 0..4 of
// weights 2 4 8 4 2 and 1 2 4 2 1. The spare lanes carry the rest: lanes 5
// and 6 of the first pair push this row's x+1 and x+2 (weights 8 and 4),
// lane 5 of floorC is the dot. The spare lanes add into lanes of the rows'
// registers that are loaded afresh before they are read.
struct StuckiDecision {
  alignas(16) int16_t floorB[8], inexactB[8], floorC[8], inexactC[8];
};

StuckiDecision Decide(int32_t level) {
  StuckiDecision q{};
  const bool on = level > 72;
  const int32_t e = on ? level - 144 : level;
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < 5; ++k) {
      const StuckiPush p(e * kStuckiWeights[r][k]);
      (r ? q.floorC : q.floorB)[k] = int16_t(p.floor);
      (r ? q.inexactC : q.inexactB)[k] = int16_t(p.inexact ? -1 : 0);
    }
  for (int k = 0; k < 2; ++k) {
    const StuckiPush p(e * (8 >> k));
    q.floorB[5 + k] = int16_t(p.floor);
    q.inexactB[5 + k] = int16_t(p.inexact ? -1 : 0);
  }
  q.floorC[5] = on ? 0xFF : 0x00;
  return q;
}

using StuckiDecisions = std::array<StuckiDecision, size_t(kStuckiHighest - kStuckiLowest + 1)>;

const StuckiDecisions& StuckiDecisionTable() {
  static const StuckiDecisions table = [] {
    StuckiDecisions t{};
    for (int32_t v = kStuckiLowest; v <= kStuckiHighest; ++v) t[size_t(v - kStuckiLowest)] = Decide(v);
    return t;
  }();
  return table;
}

inline __m128i Lanes(const int16_t (&v)[8]) { return _mm_load_si128(reinterpret_cast<const __m128i*>(v)); }

// Lanes of v pushed by the floors f and inexact flags i, as StuckiPush::Into
// (an inexact flag of all bits and a negative lane subtract -1).
inline __m128i PushLanes(__m128i v, __m128i f, __m128i i) {
  v = _mm_add_epi16(v, f);
  return _mm_sub_epi16(v, _mm_and_si128(i, _mm_srai_epi16(v, 15)));
}

// The same for one level held in a register.
inline int32_t Push(int32_t v, int16_t f, int16_t i) {
  v += f;
  return v - (i & (v >> 31));
}
#endif

}  // namespace

int32_t StuckiLevel(uint8_t v) { return static_cast<int32_t>(v * 144 / 255.0 + 0.5); }


#if defined(__SSE2__)

namespace {

// Levels of the rows in progress, in columns: the levels of a column lie
// side by side, one slot a row, so that every row reads and writes at fixed
// distances from one column pointer. Two padding columns on each side.
constexpr size_t kStuckiSlots = 8;

// One row of method 6 in progress: this row's x and x+1 in registers, the
// next rows' x-2..x+2 in lanes 0..4 before sample x. Its cells are reached
// through col, the row's slot in column x: the next rows are the next
// slots.
struct StuckiLanesRow {
  int32_t a0, a1;
  __m128i b, c;

  static int16_t Cell(const int16_t* col, ptrdiff_t dx, size_t below) {
    return col[dx * ptrdiff_t(kStuckiSlots) + ptrdiff_t(below)];
  }

  // Reads the row's first levels (col at column 0); the cells read are final.
  void Start(const int16_t* col) {
    a0 = Cell(col, 0, 0), a1 = Cell(col, 1, 0);
    b = _mm_setr_epi16(Cell(col, -2, 1), Cell(col, -1, 1), Cell(col, 0, 1), Cell(col, 1, 1), 0, 0, 0, 0);
    c = _mm_setr_epi16(Cell(col, -2, 2), Cell(col, -1, 2), Cell(col, 0, 2), Cell(col, 1, 2), 0, 0, 0, 0);
  }

  // Sample x (col at column x): reads the levels at x + 2 and writes the
  // next rows' x - 2, which get no further push from this row.
  inline void Step(const StuckiDecision* table, int16_t* col, uint8_t* dot) {
    int32_t a2 = Cell(col, 2, 0);
    b = _mm_insert_epi16(b, Cell(col, 2, 1), 4);
    c = _mm_insert_epi16(c, Cell(col, 2, 2), 4);
    const uint32_t i = uint32_t(a0 - kStuckiLowest);
    StuckiDecision outside;
    const StuckiDecision* q = table + i;
    if (i > uint32_t(kStuckiHighest - kStuckiLowest)) [[unlikely]] {
      outside = Decide(a0);
      q = &outside;
    }
    *dot = uint8_t(q->floorC[5]);
    a1 = Push(a1, q->floorB[5], q->inexactB[5]);
    a2 = Push(a2, q->floorB[6], q->inexactB[6]);
    b = PushLanes(b, Lanes(q->floorB), Lanes(q->inexactB));
    c = PushLanes(c, Lanes(q->floorC), Lanes(q->inexactC));
    col[-2 * ptrdiff_t(kStuckiSlots) + 1] = int16_t(_mm_cvtsi128_si32(b));
    col[-2 * ptrdiff_t(kStuckiSlots) + 2] = int16_t(_mm_cvtsi128_si32(c));
    b = _mm_srli_si128(b, 2);
    c = _mm_srli_si128(c, 2);
    a0 = a1, a1 = a2;
  }

  // After the last sample (col at that column): the cells still held.
  void Finish(int16_t* col) {
    for (ptrdiff_t k = 0; k < 4; ++k) {
      col[(k - 1) * ptrdiff_t(kStuckiSlots) + 1] = int16_t(_mm_cvtsi128_si32(b));
      col[(k - 1) * ptrdiff_t(kStuckiSlots) + 2] = int16_t(_mm_cvtsi128_si32(c));
      b = _mm_srli_si128(b, 2);
      c = _mm_srli_si128(c, 2);
    }
  }
};

// A row run beside the one above it follows it this many samples behind:
// every push of the upper row into a cell the lower row reads or pushes
// into has then been made, so each cell takes its pushes in the order of
// one row after the other.
constexpr size_t kStuckiLag = 4;
constexpr size_t kStuckiBlockRows = 2;
static_assert(kStuckiBlockRows + 2 <= kStuckiSlots);

// The rows in slots 0..kRows-1 run side by side, each kStuckiLag samples
// behind the one above; cells points at column 0, slot 0.
// f(k) for k = 0..kRows-1, k a constant: the rows' registers stay
// registers.
template <size_t kRows, typename F>
inline void ForEachRow(F&& f) {
  [&]<size_t... kK>(std::index_sequence<kK...>) {
    (f(std::integral_constant<size_t, kK>{}), ...);
  }(std::make_index_sequence<kRows>{});
}

// The rows in slots 0..kRows-1 run side by side, each kStuckiLag samples
// behind the one above; cells points at column 0, slot 0.
template <size_t kRows>
void StuckiRows(const StuckiDecision* table, int16_t* cells, size_t w, uint8_t* dst, size_t dstStride) {
  StuckiLanesRow rows[kRows]{};
  constexpr size_t kSpread = (kRows - 1) * kStuckiLag;
  const size_t steps = w + kSpread;
  // Between the start of the last row and the end of the first, every row
  // is past its first sample and before its last.
  const size_t steadyFrom = std::min(kSpread + 1, steps), steadyTo = std::max(steadyFrom, w - 1);
  auto checked = [&](size_t i) {
    ForEachRow<kRows>([&](auto k) {
      if (i < k * kStuckiLag || i - k * kStuckiLag >= w) return;
      const size_t x = i - k * kStuckiLag;
      int16_t* col = cells + x * kStuckiSlots + k;
      if (x == 0) rows[k].Start(col);
      rows[k].Step(table, col, dst + k * dstStride + x);
      if (x + 1 == w) rows[k].Finish(col);
    });
  };
  size_t i = 0;
  for (; i < steadyFrom; ++i) checked(i);
  for (; i < steadyTo; ++i)
    ForEachRow<kRows>([&](auto k) {
      const size_t x = i - k * kStuckiLag;
      rows[k].Step(table, cells + x * kStuckiSlots + k, dst + k * dstStride + x);
    });
  for (; i < steps; ++i) checked(i);
}

}  // namespace

bool StuckiDiffusion(const PlaneArea& area) {
  // The push trunc(old + (e * w) / 42.0) equals (42 * old + e * w) / 42 in
  // integers: the exact sum is either whole or at least 1/42 from a whole
  // number, so double rounding cannot move the truncation. Levels fit in
  // 16 bits.
  const size_t w = area.width;
  if (w == 0) return true;
  const size_t columns = w + 4;
  if (columns < w) return false;
  std::unique_ptr<int16_t, decltype(&std::free)> storage(
      static_cast<int16_t*>(Allocate(columns, kStuckiSlots * sizeof(int16_t))), &std::free);
  if (!storage) return false;
  int16_t* cells = storage.get() + 2 * kStuckiSlots;
  int16_t level[256];
  for (int v = 0; v < 256; ++v) level[v] = int16_t(StuckiLevel(static_cast<uint8_t>(v)));
  // Row y's first levels into a slot; rows below the plane take pushes only.
  auto load = [&](size_t y, size_t slot) {
    int16_t* l = cells + slot;
    const ptrdiff_t s = ptrdiff_t(kStuckiSlots);
    l[-2 * s] = l[-s] = l[ptrdiff_t(w) * s] = l[ptrdiff_t(w + 1) * s] = 0;
    if (y >= area.rows) {
      for (size_t x = 0; x < w; ++x) l[x * kStuckiSlots] = 0;
      return;
    }
    const uint8_t* src = area.src + y * area.srcStride;
    for (size_t x = 0; x < w; ++x) l[x * kStuckiSlots] = level[src[x]];
  };
  // Rows y and y + 1, which have taken pushes, sit in slots moved and
  // moved + 1 after the rows run before: they move to slots 0 and 1, the n
  // rows after them are loaded into the next slots, and rows y..y+n-1 run.
  auto run = [&](size_t y, size_t moved, size_t n, auto rowsSideBySide) {
    const ptrdiff_t s = ptrdiff_t(kStuckiSlots);
    if (moved == 2 && n == 2 && y + 3 < area.rows) {
      // One pass over the columns: a pair of levels moved and a pair loaded.
      const uint8_t* s0 = area.src + (y + 2) * area.srcStride;
      const uint8_t* s1 = s0 + area.srcStride;
      int16_t* col = cells;
      for (size_t x = 0; x < w; ++x, col += s) {
        const uint32_t pair = uint32_t(level[s0[x]]) | uint32_t(level[s1[x]]) << 16;
        std::memcpy(col, col + 2, sizeof pair);
        std::memcpy(col + 2, &pair, sizeof pair);
      }
      const ptrdiff_t pads[] = {-2, -1, ptrdiff_t(w), ptrdiff_t(w) + 1};
      for (ptrdiff_t x : pads) {
        int16_t* pad = cells + x * s;
        pad[0] = pad[2], pad[1] = pad[3], pad[2] = pad[3] = 0;
      }
    } else {
      if (moved != 0) {
        int16_t* col = storage.get();
        for (size_t x = 0; x < columns; ++x, col += s) col[0] = col[moved], col[1] = col[moved + 1];
      }
      for (size_t k = 0; k < n; ++k) load(y + 2 + k, 2 + k);
    }
    rowsSideBySide(area.dst + y * area.dstStride);
  };
  load(0, 0);
  load(1, 1);
  const StuckiDecision* table = StuckiDecisionTable().data();
  size_t y = 0, moved = 0;
  for (; y + kStuckiBlockRows <= area.rows; y += kStuckiBlockRows, moved = kStuckiBlockRows)
    run(y, moved, kStuckiBlockRows, [&](uint8_t* dst) {
      StuckiRows<kStuckiBlockRows>(table, cells, w, dst, area.dstStride);
    });
  for (; y < area.rows; ++y, moved = 1)
    run(y, moved, 1, [&](uint8_t* dst) { StuckiRows<1>(table, cells, w, dst, area.dstStride); });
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
