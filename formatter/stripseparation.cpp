#include "formatter/stripseparation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/vectorunits.h"
#include "formatter/pagework.h"
#include "formatter/panelmask.h"
#include "formatter/planefiles.h"
#include "formatter/protectedarea.h"
#include "formatter/testhooks.h"
#include "halftone/halftone.h"

namespace fm {

namespace testhooks {
bool& PlainSeparation() {
  thread_local bool plain = false;
  return plain;
}
}  // namespace testhooks

namespace {

// A mask of Width-byte rows, bounds-checked by row.
struct MaskView {
  const BYTE* data = nullptr;
  size_t size = 0;
  size_t width = 0;
  bool Exists() const { return data != nullptr; }
  // The row of page row y, or nullptr when the row lies past the mask.
  const BYTE* Row(size_t y) const {
    if (!data || width == 0 || y >= size / width) return nullptr;
    return data + y * width;
  }
};

// Frees the call's masks on every path.
struct CallMasks {
  BYTE* first = nullptr;
  DWORD firstSize = 0;
  BYTE* second = nullptr;
  DWORD secondSize = 0;
  BYTE* protect = nullptr;
  DWORD protectSize = 0;
  ~CallMasks() {
    FreeMemory(first);
    FreeMemory(second);
    FreeMemory(protect);
  }
};

// Layer slots of the first and second panel masks by ribbon; -1 for none.
void PanelSlots(SHORT ribbon, int& first, int& second) {
  first = second = -1;
  switch (ribbon) {
    case 5: first = 0; break;
    case 6: first = 3; break;
    case 7: first = 1; break;
    case 24:
    case 25:
    case 26: first = 2; break;
    case 28:
      first = 2;
      second = 1;
      break;
    default: break;
  }
}

// Yellow, Magenta and Cyan of n B, G, R pixels: 255 minus each channel.
void SplitInksPlain(const BYTE* bgr, const BYTE* attr, BYTE* y, BYTE* m, BYTE* c, size_t n, InkSummary& sum) {
  for (size_t x = 0; x < n; ++x) {
    y[x] = BYTE(255 - bgr[x * 3]);
    m[x] = BYTE(255 - bgr[x * 3 + 1]);
    c[x] = BYTE(255 - bgr[x * 3 + 2]);
    sum.Add(y[x], m[x], c[x]);
    if (attr) sum.marks |= attr[x];
  }
}

#if V350_X86_VECTORS
// The same, 16 pixels at a time by byte shuffles.
__attribute__((target("ssse3"))) void SplitInksSsse3(const BYTE* bgr, const BYTE* attr, BYTE* y, BYTE* m, BYTE* c,
                                                     size_t n, InkSummary& sum) {
  // Byte i of channel k lies at 3i + k of the 48 bytes; each of the three
  // 16-byte loads gives the bytes that fall in it (-1 for none).
  alignas(16) static const auto kPicks = [] {
    std::array<std::array<std::array<int8_t, 16>, 3>, 3> picks{};
    for (int k = 0; k < 3; ++k)
      for (int part = 0; part < 3; ++part)
        for (int i = 0; i < 16; ++i) {
          const int at = 3 * i + k - 16 * part;
          picks[size_t(k)][size_t(part)][size_t(i)] = int8_t(at >= 0 && at < 16 ? at : -1);
        }
    return picks;
  }();
  const __m128i ones = _mm_set1_epi8(-1);
  BYTE* out[3] = {y, m, c};
  __m128i any[3] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
  __m128i most = _mm_setzero_si128(), marks = _mm_setzero_si128();
  auto block = [&](size_t x) __attribute__((target("ssse3"))) {
    if (attr) marks = _mm_or_si128(marks, _mm_loadu_si128(reinterpret_cast<const __m128i*>(attr + x)));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + x * 3));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + x * 3 + 16));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + x * 3 + 32));
    for (size_t k = 0; k < 3; ++k) {
      const auto& p = kPicks[k];
      __m128i v = _mm_shuffle_epi8(a, _mm_load_si128(reinterpret_cast<const __m128i*>(p[0].data())));
      v = _mm_or_si128(v, _mm_shuffle_epi8(b, _mm_load_si128(reinterpret_cast<const __m128i*>(p[1].data()))));
      v = _mm_or_si128(v, _mm_shuffle_epi8(d, _mm_load_si128(reinterpret_cast<const __m128i*>(p[2].data()))));
      v = _mm_xor_si128(v, ones);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[k] + x), v);
      any[k] = _mm_or_si128(any[k], v);
      most = _mm_max_epu8(most, v);
    }
  };
  size_t x = 0;
  for (; x + 16 <= n; x += 16) block(x);
  // The last pixels as one more block over the one before.
  if (x < n && n >= 16) {
    block(n - 16);
    x = n;
  }
  alignas(16) BYTE lanes[5][16];
  for (size_t k = 0; k < 3; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(lanes[k]), any[k]);
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes[3]), most);
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes[4]), marks);
  for (size_t i = 0; i < 16; ++i) {
    sum.anyY |= lanes[0][i];
    sum.anyM |= lanes[1][i];
    sum.anyC |= lanes[2][i];
    sum.most = std::max(sum.most, lanes[3][i]);
    sum.marks |= lanes[4][i];
  }
  SplitInksPlain(bgr + x * 3, attr ? attr + x : nullptr, y + x, m + x, c + x, n - x, sum);
}
#endif

#if V350_X86_VECTORS
// The same, 64 pixels at a time: each channel gathered from the 192 bytes
// by two byte permutes.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void SplitInksAvx512(const BYTE* bgr, const BYTE* attr, BYTE* y,
                                                                            BYTE* m, BYTE* c, size_t n,
                                                                            InkSummary& sum) {
  if (n < 64) return SplitInksSsse3(bgr, attr, y, m, c, n, sum);
  // Byte i of channel k lies at 3i + k: in the first 128 bytes, or at
  // 3i + k - 128 of the last 64 (the lanes of `upper`).
  struct Picks {
    alignas(64) int8_t low[3][64];
    alignas(64) int8_t high[3][64];
    uint64_t upper[3];
  };
  static const Picks kPicks = [] {
    Picks p{};
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 64; ++i) {
        const int at = 3 * i + k;
        p.low[k][i] = int8_t(at < 128 ? at : 0);
        p.high[k][i] = int8_t(at >= 128 ? at - 128 : 0);
        if (at >= 128) p.upper[k] |= uint64_t(1) << i;
      }
    return p;
  }();
  __m512i low[3], high[3];
  for (int k = 0; k < 3; ++k) {
    low[k] = _mm512_load_si512(kPicks.low[k]);
    high[k] = _mm512_load_si512(kPicks.high[k]);
  }
  const __m512i ones = _mm512_set1_epi8(-1);
  BYTE* out[3] = {y, m, c};
  __m512i any[3] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
  __m512i most = _mm512_setzero_si512(), marks = _mm512_setzero_si512();
  auto block = [&](size_t x) __attribute__((target("avx512f,avx512bw,avx512vbmi"))) {
    if (attr) marks = _mm512_or_si512(marks, _mm512_loadu_si512(attr + x));
    const __m512i a = _mm512_loadu_si512(bgr + x * 3);
    const __m512i b = _mm512_loadu_si512(bgr + x * 3 + 64);
    const __m512i d = _mm512_loadu_si512(bgr + x * 3 + 128);
    for (int k = 0; k < 3; ++k) {
      __m512i v = _mm512_permutex2var_epi8(a, low[k], b);
      v = _mm512_mask_permutexvar_epi8(v, __mmask64(kPicks.upper[k]), high[k], d);
      v = _mm512_xor_si512(v, ones);
      _mm512_storeu_si512(out[k] + x, v);
      any[k] = _mm512_or_si512(any[k], v);
      most = _mm512_max_epu8(most, v);
    }
  };
  size_t x = 0;
  for (; x + 64 <= n; x += 64) block(x);
  // The last pixels as one more block over the one before.
  if (x < n) block(n - 64);
  alignas(64) BYTE lanes[5][64];
  for (int k = 0; k < 3; ++k) _mm512_store_si512(lanes[k], any[k]);
  _mm512_store_si512(lanes[3], most);
  _mm512_store_si512(lanes[4], marks);
  for (size_t i = 0; i < 64; ++i) {
    sum.anyY |= lanes[0][i];
    sum.anyM |= lanes[1][i];
    sum.anyC |= lanes[2][i];
    sum.most = std::max(sum.most, lanes[3][i]);
    sum.marks |= lanes[4][i];
  }
}
#endif

// The inks of n columns of Yellow, Magenta and Cyan rows added to sum.
void CountInksPlain(const BYTE* y, const BYTE* m, const BYTE* c, size_t n, InkSummary& sum) {
  for (size_t x = 0; x < n; ++x) sum.Add(y[x], m[x], c[x]);
}

#if V350_X86_VECTORS
// The same, 64 columns at a time; the last part group masked.
__attribute__((target("avx512f,avx512bw"))) void CountInksAvx512(const BYTE* y, const BYTE* m, const BYTE* c,
                                                                 size_t n, InkSummary& sum) {
  __m512i any[3] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
  __m512i most = _mm512_setzero_si512();
  const BYTE* in[3] = {y, m, c};
  for (size_t x = 0; x < n; x += 64) {
    const __mmask64 lanes = n - x >= 64 ? ~__mmask64(0) : (__mmask64(1) << (n - x)) - 1;
    for (int k = 0; k < 3; ++k) {
      const __m512i v = _mm512_maskz_loadu_epi8(lanes, in[k] + x);
      any[k] = _mm512_or_si512(any[k], v);
      most = _mm512_max_epu8(most, v);
    }
  }
  alignas(64) BYTE lanes[4][64];
  for (int k = 0; k < 3; ++k) _mm512_store_si512(lanes[k], any[k]);
  _mm512_store_si512(lanes[3], most);
  for (size_t i = 0; i < 64; ++i) {
    sum.anyY |= lanes[0][i];
    sum.anyM |= lanes[1][i];
    sum.anyC |= lanes[2][i];
    sum.most = std::max(sum.most, lanes[3][i]);
  }
}
#endif

}  // namespace

int BestInkPath() {
#if V350_X86_VECTORS
  return CpuHasAvx512Vbmi() ? 2 : CpuHasSsse3() ? 1 : 0;
#else
  return 0;
#endif
}

void SplitInks(const BYTE* bgr, BYTE* y, BYTE* m, BYTE* c, size_t n, InkSummary& sum, int path, const BYTE* attr) {
  if (path < 0 || path > BestInkPath()) path = BestInkPath();
#if V350_X86_VECTORS
  if (path == 2) return SplitInksAvx512(bgr, attr, y, m, c, n, sum);
  if (path == 1) return SplitInksSsse3(bgr, attr, y, m, c, n, sum);
#endif
  SplitInksPlain(bgr, attr, y, m, c, n, sum);
}

namespace {

bool AllPlaneFilesOpen(const JobRecord& job) {
  for (int i = 0; i < kPlanesPerSet; ++i)
    if (!job.PlaneFiles[i].IsOpen()) return false;
  return true;
}

struct Separation {
  JobRecord& job;
  const SideSettings& side;
  const BYTE* pixels;
  const BYTE* attributes;
  DWORD firstRow;
  DWORD rowCount;
  MaskView first, second;
  const BYTE* protect = nullptr;  // the 1324 x 2112 raster, or nullptr
  int protectScale = 1;
  size_t width = 0;       // Width: attribute rows, plane rows
  size_t stride = 0;      // StripStride: pixel rows
  size_t columns = 0;     // columns separated
  SHORT ribbon = 0;
  PageArea blackArea{};
  PageArea noBlack[3]{};
  bool noBlackOn[3]{};
  bool compositeOnTwoSidedSplit = false;

  // The protected raster's row for page row y, or nullptr.
  const BYTE* ProtectRow(size_t y) const {
    if (!protect) return nullptr;
    const size_t ry = y / size_t(protectScale);
    return ry < kProtectHeight ? protect + ry * kProtectWidth : nullptr;
  }
  BYTE Protected(const BYTE* row, size_t x) const { return (row && x < kProtectWidth) ? row[x] : 0; }

  const BYTE* Pixel(size_t r, size_t x) const { return pixels + (r * stride + x) * 3; }

  // Distances (1..6, 0 for none) from each column of one strip row to the
  // nearest background pixel (attribute 0xF_) to the left, above, to the
  // right and below, within the strip; built for a row on first use.
  struct Nearest {
    size_t row = SIZE_MAX;
    std::vector<BYTE> left, up, right, down;
  };
  mutable Nearest nearest{};


  const Nearest& NearestOf(size_t r) const {
    Nearest& n = nearest;
    if (n.row == r) return n;
    const size_t cols = std::min(width, stride);
    for (auto* v : {&n.left, &n.up, &n.right, &n.down}) v->assign(cols, 0);
    const BYTE* a = attributes + r * width;
    // From the farthest in: a nearer background pixel overwrites.
    auto nearer = [](BYTE* __restrict out, const BYTE* __restrict other, size_t count, BYTE d) {
      for (size_t x = 0; x < count; ++x) out[x] = other[x] >= 0xF0 ? d : out[x];
    };
    for (size_t d = 6; d >= 1; --d) {
      if (cols > d) {
        nearer(n.left.data() + d, a, cols - d, BYTE(d));
        nearer(n.right.data(), a + d, cols - d, BYTE(d));
      }
      if (r >= d) nearer(n.up.data(), a - d * width, cols, BYTE(d));
      if (r + d < rowCount) nearer(n.down.data(), a + d * width, cols, BYTE(d));
    }
    n.row = r;
    return n;
  }

  // The edge rule of a K-only pixel: the colour beside a black object. The
  // first direction of left, up, right and down that has a background
  // pixel, the nearest one in it; every direction looks as far as the
  // nearest strip edge allows, one pixel past it, at most 6.
  void EdgeRule(size_t r, size_t x, BYTE& Y, BYTE& M, BYTE& C, BYTE& K) const {
    const size_t cols = std::min(width, stride), rows = rowCount;
    const size_t room = std::min({x, r, cols - 1 - x, rows - 1 - r});
    const size_t reach = std::min<size_t>(6, room + 1);
    const Nearest& n = NearestOf(r);
    const BYTE found[4] = {n.left[x], n.up[x], n.right[x], n.down[x]};
    static constexpr int kDx[4] = {-1, 0, 1, 0};
    static constexpr int kDy[4] = {0, -1, 0, 1};
    for (int dir = 0; dir < 4; ++dir) {
      const size_t d = found[dir];
      if (d == 0 || d > reach) continue;
      const BYTE* p = Pixel(size_t(long(r) + kDy[dir] * long(d)), size_t(long(x) + kDx[dir] * long(d)));
      Y = BYTE(255 - p[0]);
      M = BYTE(255 - p[1]);
      C = BYTE(255 - p[2]);
      K = (p[0] >= 236 && p[1] >= 236 && p[2] >= 236) ? 255 : 128;
      return;
    }
    Y = M = C = 0;
    K = 255;
  }

  // The common case of BlackObject on one row, without a call a pixel: a
  // K-only side, the pixel inside the black area and outside the no-black
  // areas, at least five pixels from the strip's edges (where the edge
  // rule looks its full six pixels). Edge gives the inks of such a pixel,
  // false for any other.
  struct KOnlyRow {
    bool on = false;                   // false: no pixel of the row qualifies
    int from = 0, to = -1;             // the black area's columns, inclusive
    int noFrom[3] = {}, noTo[3] = {};  // no-black columns, exclusive; empty when off
    size_t firstX = 0, lastX = 0;      // the columns far enough from the edges

    bool Edge(const Separation& s, size_t r, size_t x, BYTE A, BYTE& Y, BYTE& M, BYTE& C, BYTE& K) const {
      const int xi = int(x);
      if (!on || x < firstX || x > lastX || xi < from || xi > to || (A >> 4) == 0xF || (A & (A >> 4) & 0x0F))
        return false;
      for (int i = 0; i < 3; ++i)
        if (xi > noFrom[i] && xi < noTo[i]) return false;
      const Nearest& n = s.NearestOf(r);
      const BYTE* p;
      if (BYTE d = n.left[x]) {
        p = s.Pixel(r, x - d);
      } else if ((d = n.up[x])) {
        p = s.Pixel(r - d, x);
      } else if ((d = n.right[x])) {
        p = s.Pixel(r, x + d);
      } else if ((d = n.down[x])) {
        p = s.Pixel(r + d, x);
      } else {
        Y = M = C = 0;
        K = 255;
        return true;
      }
      Y = BYTE(255 - p[0]);
      M = BYTE(255 - p[1]);
      C = BYTE(255 - p[2]);
      K = (p[0] >= 236 && p[1] >= 236 && p[2] >= 236) ? 255 : 128;
      return true;
    }
  };

  KOnlyRow KOnlyRowOf(size_t r, int y) const {
    KOnlyRow k;
    const size_t cols = std::min(width, stride);
    const bool kOnly = side.UseBlackRibbon != 0 && side.BlackKOnly != 0 && !compositeOnTwoSidedSplit;
    if (!kOnly || cols < 11 || r < 5 || r + 5 >= rowCount) return k;
    if (y < blackArea.rowStart || y > blackArea.rowStart + blackArea.rowLength) return k;
    k.from = blackArea.colStart;
    k.to = blackArea.colStart + blackArea.colLength;
    for (int i = 0; i < 3; ++i) {
      k.noFrom[i] = k.noTo[i] = 0;
      if (noBlackOn[i] && y > noBlack[i].rowStart && y < noBlack[i].rowStart + noBlack[i].rowLength) {
        k.noFrom[i] = noBlack[i].colStart;
        k.noTo[i] = noBlack[i].colStart + noBlack[i].colLength;
      }
    }
    k.firstX = 5;
    k.lastX = cols - 6;
    k.on = true;
    return k;
  }

  // Y, M, C and K of a black object pixel.
  void BlackObject(size_t r, size_t x, int y, BYTE A, BYTE& Y, BYTE& M, BYTE& C, BYTE& K) const {
    auto composite = [&] {
      Y = M = C = 255;
      K = 0;
    };
    if (!blackArea.ContainsInclusive(y, int(x))) return composite();
    for (int i = 0; i < 3; ++i)
      if (noBlackOn[i] && noBlack[i].ContainsExclusive(y, int(x))) return composite();
    if ((A >> 4) == 0xF) return composite();
    const bool kOnly = side.UseBlackRibbon != 0 && side.BlackKOnly != 0;
    if (kOnly) {
      for (int k : {1, 2, 4, 8})
        if ((A & k) && (A & (k << 4))) return composite();
      if (compositeOnTwoSidedSplit) return composite();
      return EdgeRule(r, x, Y, M, C, K);
    }
    if (side.UseBlackRibbon != 0 && side.BlackCmyAndK != 0) {
      Y = M = C = K = 255;
      return;
    }
    if (side.UseBlackRibbon == 0 || side.BlackCmy != 0) return composite();
    K = 0;
  }

  // A row without special-panel masks or protected pixels: the ink (and
  // what it carries) in one pass, then the black objects patched in where
  // the row has any. Writes Yellow, Magenta and Cyan across the columns,
  // and Black only where the row has black objects (bit 3 of used).
  void PlainRow(size_t r, int y, const BYTE* attr, BYTE* const* planes, WORD lr, WORD lg, WORD lb, BYTE& used,
                bool& colour) const {
    BYTE *Yp = planes[0], *Mp = planes[1], *Cp = planes[2], *Kp = planes[3];
    const BYTE* row = Pixel(r, 0);
    InkSummary sum;
    // Most rows carry no marked pixel: their marks taken with the inks.
    SplitInks(row, Yp, Mp, Cp, columns, sum, -1, attr);
    BYTE anyK = 0;
    if (ribbon != 24 && (sum.marks & 0x0F)) {
      std::memset(Kp, 0, job.RowLength);
      bool patched = false;
      const KOnlyRow fast = KOnlyRowOf(r, y);
      auto patch = [&](size_t x) {
        const BYTE* p = row + x * 3;
        if (!(attr[x] & 0x0F) || p[2] > lr || p[1] > lg || p[0] > lb) return;
        BYTE Y = Yp[x], M = Mp[x], C = Cp[x], K = 0;
        if (!fast.Edge(*this, r, x, attr[x], Y, M, C, K)) BlackObject(r, x, y, attr[x], Y, M, C, K);
        Yp[x] = Y;
        Mp[x] = M;
        Cp[x] = C;
        Kp[x] = K;
        anyK |= K;
        patched = true;
      };
#if V350_X86_VECTORS
      if (fast.on && BestInkPath() == 2 && !testhooks::PlainSeparation())
        PatchKOnlyAvx512(r, fast, attr, planes, lr, lg, lb, anyK, patched, patch);
      else
#endif
        for (size_t x = 0; x < columns; ++x) patch(x);
      // A patch may take ink away: the row's inks counted again.
      if (patched) {
        sum = {};
#if V350_X86_VECTORS
        if (BestInkPath() == 2 && !testhooks::PlainSeparation())
          CountInksAvx512(Yp, Mp, Cp, columns, sum);
        else
#endif
          CountInksPlain(Yp, Mp, Cp, columns, sum);
      }
    }
    used = BYTE((sum.anyY ? 1 : 0) | (sum.anyM ? 2 : 0) | (sum.anyC ? 4 : 0) | (anyK ? 8 : 0));
    colour = sum.most >= 20;
  }

#if V350_X86_VECTORS
  // The compiler's own intrinsics start from undefined vectors it then
  // takes for uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  // The K-only row's pixels 64 columns at a time, where all of a group
  // lie among the columns the edge rule looks its full six pixels from (and
  // a group's row reads stay in the row; the last group masked to them):
  // the rule's choice of source for every column at once, the sources'
  // pixels gathered, composite black where the rule does not apply. The
  // columns outside the groups go to `patch` (the one-pixel step), those
  // that may need it only. Handles every column.
  template <typename Patch>
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) void PatchKOnlyAvx512(
      size_t r, const KOnlyRow& fast, const BYTE* attr, BYTE* const* planes, WORD lr, WORD lg, WORD lb, BYTE& anyK,
      bool& patched, Patch& patch) const {
    const size_t cols = std::min(width, stride);
    const long first = std::max({long(fast.firstX), long(fast.from), 6L});
    const long last = std::min({long(fast.lastX), long(fast.to), long(cols) - 7, long(columns) - 1});
    BYTE *Yp = planes[0], *Mp = planes[1], *Cp = planes[2], *Kp = planes[3];
    const __m512i low = _mm512_set1_epi8(0x0F);
    // A channel is within its level when its ink is at least 255 - level.
    auto inkFloor = [](WORD level) { return char(level >= 255 ? 0 : 255 - level); };
    const __m512i yFloor = _mm512_set1_epi8(inkFloor(lb)), mFloor = _mm512_set1_epi8(inkFloor(lg)),
                  cFloor = _mm512_set1_epi8(inkFloor(lr));
    auto lanesOf = [](size_t n) { return n >= 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1; };
    // Marked pixels within the black levels, of the n columns from x.
    auto candidates = [&](size_t x, __mmask64 lanes) __attribute__((target("avx512f,avx512bw"))) {
      const __m512i A = _mm512_maskz_loadu_epi8(lanes, attr + x);
      return lanes & _mm512_test_epi8_mask(A, low) &
             _mm512_cmpge_epu8_mask(_mm512_maskz_loadu_epi8(lanes, Yp + x), yFloor) &
             _mm512_cmpge_epu8_mask(_mm512_maskz_loadu_epi8(lanes, Mp + x), mFloor) &
             _mm512_cmpge_epu8_mask(_mm512_maskz_loadu_epi8(lanes, Cp + x), cFloor);
    };
    // The one-pixel step for the columns [from, to) that may need it.
    auto single = [&](size_t from, size_t to) __attribute__((target("avx512f,avx512bw"))) {
      for (size_t x = from; x < to; x += 64)
        for (__mmask64 m = candidates(x, lanesOf(to - x)); m; m &= m - 1) patch(x + size_t(__builtin_ctzll(m)));
    };
    if (first > last) return single(0, columns);
    const BYTE* row = Pixel(r, 0);
    const size_t up = std::min<size_t>(6, r), down = std::min<size_t>(6, rowCount - 1 - r);
    // Source code 8 x direction + distance: its pixel's offset in bytes.
    alignas(64) int32_t at[32] = {};
    const int32_t rowBytes = int32_t(stride * 3);
    for (int32_t d = 1; d <= 6; ++d) {
      at[d] = -3 * d;
      at[8 + d] = -rowBytes * d;
      at[16 + d] = 3 * d;
      at[24 + d] = rowBytes * d;
    }
    const __m512i at0 = _mm512_load_si512(at), at1 = _mm512_load_si512(at + 16);
    const __m512i bgFloor = _mm512_set1_epi8(char(0xF0));
    const __m512i white = _mm512_set1_epi8(char(236));
    const __m512i lane = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    // The attribute rows below are read here first, a group at a time:
    // the farthest one this row reads, and the one the next row adds,
    // asked for ahead.
    for (size_t d = down; d <= std::min<size_t>(down + 1, rowCount - 1 - r); ++d)
      for (size_t c = 0; c < cols; c += 64)
        _mm_prefetch(reinterpret_cast<const char*>(attr + d * width + c), _MM_HINT_T0);
    single(0, size_t(first));
    // One group of the columns `lanes` selects from x; a part group reads
    // and writes nothing past its columns.
    auto group = [&](size_t x, __mmask64 lanes) __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) {
      const bool whole = lanes == ~__mmask64(0);
      auto load = [&](const BYTE* p) __attribute__((target("avx512f,avx512bw"))) {
        return whole ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi8(lanes, p);
      };
      const __m512i A = load(attr + x);
      const __m512i Y = load(Yp + x), M = load(Mp + x), C = load(Cp + x);
      const __mmask64 cand = lanes & _mm512_test_epi8_mask(A, low) & _mm512_cmpge_epu8_mask(Y, yFloor) &
                             _mm512_cmpge_epu8_mask(M, mFloor) & _mm512_cmpge_epu8_mask(C, cFloor);
      if (!cand) return;
      patched = true;
      // The rule applies unless the attribute's high half is all ones, a
      // kind's bit is on in both halves, or a no-black area holds the column:
      // then the pixel is composite black.
      const __m512i high = _mm512_and_si512(_mm512_srli_epi16(A, 4), low);
      __mmask64 other = _mm512_cmpeq_epi8_mask(high, low) | _mm512_test_epi8_mask(A, high);
      for (int i = 0; i < 3; ++i) {
        const long from = std::max(long(fast.noFrom[i]) + 1 - long(x), 0L);
        const long to = std::min(long(fast.noTo[i]) - long(x), 64L);
        if (from < to)
          other |= (to - from == 64 ? ~__mmask64(0) : ((__mmask64(1) << (to - from)) - 1) << from);
      }
      other &= cand;
      const __mmask64 rule = cand & ~other;
      // The source of each column, from the last direction and the
      // farthest in, so that a nearer or earlier one overwrites.
      __m512i code = _mm512_setzero_si512();
      auto pick = [&](const BYTE* p, int c) __attribute__((target("avx512f,avx512bw"))) {
        const __mmask64 bg = _mm512_cmpge_epu8_mask(load(p), bgFloor);
        code = _mm512_mask_mov_epi8(code, bg, _mm512_set1_epi8(char(c)));
      };
      for (size_t d = down; d >= 1; --d) pick(attr + x + d * width, int(24 + d));
      for (size_t d = 6; d >= 1; --d) pick(attr + x + d, int(16 + d));
      for (size_t d = up; d >= 1; --d) pick(attr + x - d * width, int(8 + d));
      for (size_t d = 6; d >= 1; --d) pick(attr + x - d, int(d));
      const __mmask64 none = rule & ~_mm512_test_epi8_mask(code, code);
      const __mmask64 found = rule & ~none;
      __m512i sb = _mm512_setzero_si512(), sg = sb, sr = sb;
      if (found) {
        // Sixteen columns a gather: each source pixel's B, G, R (and one
        // byte more, within the strip: the source is never its last pixel).
        __m128i b[4], g[4], rr[4];
        alignas(64) BYTE codes[64];
        _mm512_store_si512(codes, code);
        for (int q = 0; q < 4; ++q) {
          const __mmask16 m = __mmask16(found >> (16 * q));
          const __m512i c32 = _mm512_cvtepu8_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(codes + 16 * q)));
          const __m512i column = _mm512_add_epi32(lane, _mm512_set1_epi32(int(x) + 16 * q));
          const __m512i offset = _mm512_add_epi32(_mm512_mullo_epi32(column, _mm512_set1_epi32(3)),
                                                  _mm512_permutex2var_epi32(at0, c32, at1));
          const __m512i px = m ? _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), m, offset, row, 1)
                               : _mm512_setzero_si512();
          b[q] = _mm512_cvtepi32_epi8(px);
          g[q] = _mm512_cvtepi32_epi8(_mm512_srli_epi32(px, 8));
          rr[q] = _mm512_cvtepi32_epi8(_mm512_srli_epi32(px, 16));
        }
        auto join = [](__m512i& j, const __m128i(&v)[4]) __attribute__((target("avx512f"))) {
          j = _mm512_castsi128_si512(v[0]);
          j = _mm512_inserti32x4(j, v[1], 1);
          j = _mm512_inserti32x4(j, v[2], 2);
          j = _mm512_inserti32x4(j, v[3], 3);
        };
        join(sb, b);
        join(sg, g);
        join(sr, rr);
      }
      const __m512i ones = _mm512_set1_epi8(-1), zero = _mm512_setzero_si512();
      const __mmask64 light = _mm512_cmpge_epu8_mask(sb, white) & _mm512_cmpge_epu8_mask(sg, white) &
                              _mm512_cmpge_epu8_mask(sr, white);
      auto store = [&](BYTE* p, __m512i v) __attribute__((target("avx512f,avx512bw"))) {
        if (whole)
          _mm512_storeu_si512(p, v);
        else
          _mm512_mask_storeu_epi8(p, lanes, v);
      };
      auto put = [&](BYTE* plane, __m512i keep, __m512i source) __attribute__((target("avx512f,avx512bw"))) {
        __m512i v = _mm512_mask_mov_epi8(keep, none, zero);
        v = _mm512_mask_mov_epi8(v, found, _mm512_xor_si512(source, ones));
        store(plane + x, _mm512_mask_mov_epi8(v, other, ones));
      };
      put(Yp, Y, sb);
      put(Mp, M, sg);
      put(Cp, C, sr);
      __m512i K = _mm512_maskz_mov_epi8(none | (found & light), ones);
      K = _mm512_mask_mov_epi8(K, found & ~light, _mm512_set1_epi8(char(128)));
      store(Kp + x, K);
      if (rule) anyK |= 0x80;
    };
    size_t x = size_t(first);
    for (; long(x) + 63 <= last; x += 64) group(x, ~__mmask64(0));
    if (long(x) <= last) group(x, lanesOf(size_t(last + 1) - x));
    single(size_t(last + 1), columns);
  }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

  void ColourStrip() {
    const size_t rowLength = job.RowLength;
    const WORD lb = WORD(side.BlackLevel[0]), lg = WORD(side.BlackLevel[1]), lr = WORD(side.BlackLevel[2]);
    for (size_t r = 0; r < rowCount; ++r) {
      const size_t py = size_t(firstRow) + r;
      const int y = int(py);
      BYTE* planes[kPlanesPerSet];
      if (!BeginPlaneRow(job, true, 0, planes)) return;
      const BYTE* m1 = first.Row(py);
      const BYTE* m2 = second.Row(py);
      const BYTE* pr = ProtectRow(py);
      // A plain row writes Yellow, Magenta and Cyan, any other every plane
      // but K2, across the columns; zero the rest of those rows. A plane
      // the row leaves out is appended blank.
      const bool plain = !m1 && !m2 && !pr;
      const size_t written = std::min(columns, rowLength);
      if (written < rowLength)
        for (int i = 0; i < kPlanesPerSet; ++i)
          if (plain ? i < 3 : i != 4) std::memset(planes[i] + written, 0, rowLength - written);
      const BYTE* attr = attributes + r * width;
      BYTE used = 0;  // bit i: plane i carries ink on this row
      bool colour = false;
      if (plain) {
        PlainRow(r, y, attr, planes, lr, lg, lb, used, colour);
      } else
      for (size_t x = 0; x < columns; ++x) {
        const BYTE* p = Pixel(r, x);
        const BYTE B = p[0], G = p[1], R = p[2], A = attr[x];
        BYTE Y = BYTE(255 - B), M = BYTE(255 - G), C = BYTE(255 - R), K = 0;
        if ((A & 0x0F) && ribbon != 24 && R <= lr && G <= lg && B <= lb) BlackObject(r, x, y, A, Y, M, C, K);
        BYTE p5 = m1 ? m1[x] : 0, p6 = m2 ? m2[x] : 0;
        const BYTE P = Protected(pr, x);
        if (ribbon == 7) {
          if ((first.Exists() && p5) || P) Y = M = C = K = 0;
        } else if (ribbon == 28) {
          if ((second.Exists() && p6) || P) {
            Y = M = C = K = 0;
            p5 = 0;
          }
        } else if (P) {
          Y = M = C = K = 0;
          p5 = p6 = 0;
        }
        planes[0][x] = Y;
        planes[1][x] = M;
        planes[2][x] = C;
        planes[3][x] = K;
        planes[5][x] = p5;
        planes[6][x] = p6;
        used |= BYTE((Y ? 1 : 0) | (M ? 2 : 0) | (C ? 4 : 0) | (K ? 8 : 0) | (p5 ? 32 : 0) | (p6 ? 64 : 0));
        colour |= (Y >= 20 || M >= 20 || C >= 20);
      }
      if (used) {
        job.PageHasInk = 1;
        for (int i = 0; i < 7; ++i)
          if (used & (1 << i)) job.PlaneUsed[i] = 1;
      }
      if (colour && job.LastColourRow < y) {
        if (job.FirstColourRow == -1) job.FirstColourRow = SHORT(y);
        if (job.LastColourRow == -1) job.LastColourRow = SHORT(y);
        if (y - job.FirstColourRow < 950) job.LastColourRow = SHORT(y);
      }
      EndPlaneRow(job, used);
    }
  }

  void BlackOnlyStrip(HalftoneContext& context, BYTE* pixelStrip, BYTE* attributeStrip) {
    const size_t rowLength = job.RowLength;
    if (!job.LineBuffer) return;
    HalftonePlane(&context, side.HalftoneMethod, pixelStrip, attributeStrip, rowCount, job.RowLength, job.StripStride,
                  INT(firstRow), side.HalftoneParam);
    for (size_t r = 0; r < rowCount; ++r) {
      BYTE* planes[kPlanesPerSet];
      if (!BeginPlaneRow(job, false, 0, planes)) return;
      BYTE* k = planes[kPlaneBlack];
      BYTE* s5 = planes[kPlanePanel1];
      BYTE* s6 = planes[kPlanePanel2];
      BYTE any5 = 0, any6 = 0, anyK = 0;
      const size_t py = size_t(firstRow) + r;
      const BYTE* m1 = first.Row(py);
      const BYTE* m2 = second.Row(py);
      const BYTE* pr = ProtectRow(py);
      const BYTE* h = attributeStrip + r * rowLength;
      for (size_t x = 0; x < rowLength; ++x) {
        BYTE K = BYTE(255 - h[x]);
        if (K != 0 && job.PageHasInk == 0) {
          job.PageHasInk = 1;
          job.PlaneUsed[kPlaneBlack] = 1;
          if (first.Exists()) job.PlaneUsed[kPlanePanel1] = 1;
          if (second.Exists()) job.PlaneUsed[kPlanePanel2] = 1;
        }
        const BYTE P = Protected(pr, x);
        BYTE v5 = 0, v6 = 0;
        if (!first.Exists()) {
          if (P) K = 0;
        } else {
          const BYTE mv = m1 ? m1[x] : 0;
          if (ribbon == 7) {
            v5 = mv;
            if (mv || P) K = 0;
          } else if (P) {
            K = 0;
          } else {
            v5 = mv;
          }
        }
        if (!second.Exists()) {
          if (P) K = 0;
        } else {
          v6 = m2 ? m2[x] : 0;
          if (v6 || P) K = 0;
        }
        s5[x] = v5;
        s6[x] = v6;
        k[x] = K;
        any5 |= v5;
        any6 |= v6;
        anyK |= K;
      }
      EndPlaneRow(job, BYTE((anyK ? 1 << kPlaneBlack : 0) | (any5 ? 1 << kPlanePanel1 : 0) |
                            (any6 ? 1 << kPlanePanel2 : 0)));
    }
  }
};

}  // namespace

PageArea PlaceArea(const Rect16& rect, int scale, int printableWidth, int printableHeight, bool rotate180) {
  PageArea a{};
  const int rowLength = int(rect.Width) * scale;
  a.rowStart = std::max(printableHeight - rowLength - int(rect.Left) * scale, 0);
  a.rowLength = rowLength;
  a.colStart = rect.Top;
  a.colLength = rect.Height;
  if (rotate180) {
    a.rowStart = std::max(printableHeight - a.rowStart - rowLength, 0);
    a.colStart = std::max(printableWidth - int(rect.Top) - int(rect.Height), 0);
  }
  return a;
}

int OutputStripWork(JobRecord& job, BYTE* pixels, INT firstRowArg, INT rowCountArg, BYTE* attributes) {
  const DWORD firstRow = DWORD(firstRowArg), rowCount = DWORD(rowCountArg);
  // After a failed ZStartPage there is nothing to write into.
  if (!job.LineBuffer || !AllPlaneFilesOpen(job)) return 0;
  if (rowCount > 0 && (!pixels || !attributes)) return 0;
  job.JobState = kStripsArriving;

  const int scale = job.Doc.Resolution / 600;
  const SideSettings side = CurrentSettings(job);
  const SHORT ribbon = job.Doc.Ribbon;

  CallMasks masks;
  if (side.UseWatermark != 0) {
    int slot1, slot2;
    PanelSlots(ribbon, slot1, slot2);
    if ((slot1 >= 0 && !BuildPanelMask(job, slot1, &masks.first, &masks.firstSize, &side)) ||
        (slot2 >= 0 && !BuildPanelMask(job, slot2, &masks.second, &masks.secondSize, &side)))
      return 0;
  }
  if (!ProtectedAreaMaskFor(side, job.Page, &masks.protect, &masks.protectSize)) return 0;

  Separation s{job, side, pixels, attributes, firstRow, rowCount, {}, {}};
  s.width = job.Width;
  s.stride = job.StripStride;
  s.first = {masks.first, masks.firstSize, s.width};
  s.second = {masks.second, masks.secondSize, s.width};
  if (masks.protect && masks.protectSize >= kProtectSize) s.protect = masks.protect;
  s.protectScale = std::max(scale, 1);
  s.ribbon = ribbon;
  // Pixel rows hold StripStride pixels: never read past them.
  s.columns = std::min({size_t(job.PrintableWidth), s.width, s.stride});
  const bool rotate = job.Page.Rotate180 != 0;
  s.blackArea = PlaceArea(side.BlackArea, scale, job.PrintableWidth, job.PrintableHeight, rotate);
  for (int i = 0; i < 3; ++i) {
    s.noBlackOn[i] = side.NoBlackAreaOn[i] != 0;
    s.noBlack[i] = PlaceArea(side.NoBlackArea[i], scale, job.PrintableWidth, job.PrintableHeight, rotate);
  }
  s.compositeOnTwoSidedSplit = job.Doc.RibbonMode == 1 && ribbon != 1 && job.Doc.Sides >= 2;

  if (side.BlackMode == 1 && side.UseBlackRibbon == 1) {
    // Only the black-only strip halftones: the colour strips skip the context.
    HalftoneContext context;
    InitHalftoneContext(&context);
    s.BlackOnlyStrip(context, pixels, attributes);
    ReleaseHalftoneContext(&context);
  } else {
    s.ColourStrip();
  }
  FlushPlaneLines(job);

  // Rows the plane files did not take would print as blank: the strip fails.
  if (job.PlaneWriteFailed) {
    job.LastError = kErrorPlaneFiles;
    return 0;
  }
  return 1;
}

bool IsBlackPixel(BYTE r, BYTE g, BYTE b) {
  JobRecord* job = LookupJob();
  return job && IsBlackPixel(CurrentSettings(*job), r, g, b);
}

void RgbToCmyk(BYTE r, BYTE g, BYTE b, BYTE* c, BYTE* m, BYTE* y, BYTE* k) {
  const double ink[3] = {1 - r / 255.0, 1 - g / 255.0, 1 - b / 255.0};
  double grey = std::min({ink[0], ink[1], ink[2]});
  if (r == g && g == b) grey = 0;
  BYTE* out[3] = {c, m, y};
  for (int i = 0; i < 3; ++i)
    if (out[i]) *out[i] = BYTE(int((ink[i] - grey) / (1 - grey) * 255 + 0.5));
  if (k) *k = 0;
}

}  // namespace fm
