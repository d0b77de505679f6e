#include "platform/unidrv/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/vectorunits.h"

namespace plat::unidrv {
namespace {

int stretchPath = -1;  // -1: the best this processor has

const BYTE kFont[95][5] = {
#include "platform/unidrv/font.inc"
};
const BYTE kBox[5] = {0x7F, 0x41, 0x41, 0x41, 0x7F};

struct Realised {
  ULONG colour;
};

BandSink* SinkOf(SURFOBJ* pso) { return pso ? static_cast<BandSink*>(pso->dhsurf) : nullptr; }

struct Target {
  BYTE* scan0 = nullptr;
  LONG delta = 0;
  LONG width = 0, height = 0;
  RECTL clip{};
  bool ok = false;
  BYTE* At(LONG x, LONG y) const { return scan0 + ptrdiff_t(y) * delta + ptrdiff_t(x) * 3; }
};

RECTL Meet(const RECTL& a, const RECTL& b) {
  return RECTL{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
}

Target TargetOf(SURFOBJ* pso, CLIPOBJ* pco) {
  Target t;
  if (!pso || pso->iBitmapFormat != BMF_24BPP || !pso->pvScan0) return t;
  t.scan0 = static_cast<BYTE*>(pso->pvScan0);
  t.delta = pso->lDelta;
  t.width = pso->sizlBitmap.cx;
  t.height = pso->sizlBitmap.cy;
  t.clip = RECTL{0, 0, t.width, t.height};
  if (pco && pco->iDComplexity != DC_TRIVIAL) t.clip = Meet(t.clip, pco->rclBounds);
  t.ok = t.clip.right > t.clip.left && t.clip.bottom > t.clip.top;
  return t;
}

ULONG BrushColour(BRUSHOBJ* pbo) {
  if (!pbo) return 0;
  if (pbo->iSolidColor != BRUSH_NOT_SOLID) return pbo->iSolidColor & 0xFFFFFF;
  void* r = BRUSHOBJ_pvGetRbrush(pbo);
  return r ? static_cast<Realised*>(r)->colour & 0xFFFFFF : 0;
}

void Put(const Target& t, LONG x, LONG y, ULONG colour) {
  if (x < t.clip.left || x >= t.clip.right || y < t.clip.top || y >= t.clip.bottom) return;
  BYTE* p = t.At(x, y);
  p[0] = BYTE(colour);
  p[1] = BYTE(colour >> 8);
  p[2] = BYTE(colour >> 16);
}

// Pixels [from, to) of row y, which the caller has kept inside the clip:
// two pixels a step in eight bytes, the last two of which are the next
// pixel's first (written again by the next step or the last pixels').
void FillSpan(const Target& t, LONG y, LONG from, LONG to, ULONG colour) {
  if (to <= from) return;
  const uint64_t c = colour & 0xFFFFFF, two = c | c << 24 | (c & 0xFFFF) << 48;
  BYTE* p = t.At(from, y);
  const size_t n = size_t(to - from);
  size_t k = 0;
  for (; k + 3 <= n; k += 2) std::memcpy(p + 3 * k, &two, 8);
  for (; k < n; ++k) std::memcpy(p + 3 * k, &two, 3);
}

// The colour of a source pixel: 24-bit B, G, R, or a 1-bit index through
// the translation.
bool SourceColour(SURFOBJ* src, XLATEOBJ* pxlo, LONG x, LONG y, ULONG* colour, ULONG* raw) {
  if (!src || !src->pvScan0 || x < 0 || y < 0 || x >= src->sizlBitmap.cx || y >= src->sizlBitmap.cy) return false;
  const BYTE* row = static_cast<const BYTE*>(src->pvScan0) + ptrdiff_t(y) * src->lDelta;
  if (src->iBitmapFormat == BMF_24BPP) {
    const BYTE* p = row + ptrdiff_t(x) * 3;
    *raw = (ULONG(p[2]) << 16) | (ULONG(p[1]) << 8) | p[0];
    *colour = *raw;
    return true;
  }
  if (src->iBitmapFormat == BMF_1BPP) {
    *raw = (row[x >> 3] >> (7 - (x & 7))) & 1;
    ULONG c = XLATEOBJ_iXlate(pxlo, *raw);
    *colour = c == 0xFFFFFFFFu ? (*raw ? 0xFFFFFF : 0) : c & 0xFFFFFF;
    return true;
  }
  return false;
}

bool UsesSource(BYTE rop) { return ((rop >> 2) ^ rop) & 0x33; }

void Blend(const Target& t, LONG x, LONG y, BYTE rop, ULONG pattern, ULONG source) {
  if (x < t.clip.left || x >= t.clip.right || y < t.clip.top || y >= t.clip.bottom) return;
  BYTE* p = t.At(x, y);
  if (rop == 0xCC) {
    p[0] = BYTE(source), p[1] = BYTE(source >> 8), p[2] = BYTE(source >> 16);
    return;
  }
  for (int c = 0; c < 3; ++c) p[c] = Rop3Byte(rop, BYTE(pattern >> (8 * c)), BYTE(source >> (8 * c)), p[c]);
}

// Where a stretch of src (rectangle) onto dst (rectangle) reads and
// writes: the target pixels inside the clip and, for each of their columns,
// the nearest source column, worked out once by steps.
struct StretchMap {
  RECTL d{}, s{}, area{};
  std::vector<LONG> columns;
  LONG SourceRow(LONG y) const {
    return s.top + LONG((int64_t(y - d.top) * (s.bottom - s.top)) / (d.bottom - d.top));
  }
};

// False when nothing is drawn.
bool MapStretch(const Target& t, const RECTL& rd, const RECTL* rs, StretchMap& m) {
  m.d = rd;
  m.s = rs ? *rs : RECTL{0, 0, rd.right - rd.left, rd.bottom - rd.top};
  const LONG dw = m.d.right - m.d.left, dh = m.d.bottom - m.d.top, sw = m.s.right - m.s.left,
             sh = m.s.bottom - m.s.top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return false;
  m.area = Meet(m.d, t.clip);
  if (m.area.right <= m.area.left || m.area.bottom <= m.area.top) return false;
  // s.left + (x - d.left) * sw / dw for each column, quotient and remainder
  // carried from one column to the next.
  m.columns.resize(size_t(m.area.right - m.area.left));
  const int64_t whole = sw / dw, part = sw % dw;
  int64_t q = (int64_t(m.area.left - m.d.left) * sw) / dw, r = (int64_t(m.area.left - m.d.left) * sw) % dw;
  for (LONG& column : m.columns) {
    column = LONG(m.s.left + q);
    q += whole;
    r += part;
    if (r >= dw) r -= dw, ++q;
  }
  return true;
}

// Stretches src onto dst pixel by pixel, nearest source pixel; `each`
// decides what a target pixel becomes.
template <typename Each>
BOOL Stretch(SURFOBJ* dst, CLIPOBJ* pco, SURFOBJ* src, XLATEOBJ* pxlo, const RECTL* rd, const RECTL* rs, Each each) {
  Target t = TargetOf(dst, pco);
  if (!rd) return FALSE;
  StretchMap m;
  if (!t.ok || !MapStretch(t, *rd, rs, m)) return TRUE;
  const RECTL& area = m.area;
  const bool direct = src && src->pvScan0 && src->iBitmapFormat == BMF_24BPP;
  for (LONG y = area.top; y < area.bottom; ++y) {
    const LONG sy = m.SourceRow(y);
    if (direct) {
      // 24-bit rows read in place: what SourceColour gives, without its
      // per-pixel checks of the row.
      if (sy < 0 || sy >= src->sizlBitmap.cy) continue;
      const BYTE* row = static_cast<const BYTE*>(src->pvScan0) + ptrdiff_t(sy) * src->lDelta;
      for (LONG x = area.left; x < area.right; ++x) {
        const LONG sx = m.columns[size_t(x - area.left)];
        if (sx < 0 || sx >= src->sizlBitmap.cx) continue;
        const BYTE* p = row + ptrdiff_t(sx) * 3;
        const ULONG colour = (ULONG(p[2]) << 16) | (ULONG(p[1]) << 8) | p[0];
        each(t, x, y, colour, colour);
      }
      continue;
    }
    for (LONG x = area.left; x < area.right; ++x) {
      ULONG colour = 0, raw = 0;
      if (!SourceColour(src, pxlo, m.columns[size_t(x - area.left)], sy, &colour, &raw)) continue;
      each(t, x, y, colour, raw);
    }
  }
  return TRUE;
}

// A target row of a stretch built a piece of `piece` bytes (16 or 64) at a
// time by byte shuffles: for each piece of the row, the source byte it
// starts from and which of the `piece` source bytes from there each of its
// bytes takes. A piece whose bytes lie further apart, or that has no
// `piece` bytes of the source row around it, is copied byte by byte, as are
// the bytes after the last whole piece.
struct ShuffleRow {
  static constexpr uint32_t kByBytes = 0xFFFFFFFFu;
  size_t piece;
  std::vector<uint32_t> at;    // each target byte's source byte
  std::vector<uint32_t> from;  // each piece's first source byte, or kByBytes
  std::vector<BYTE> picks;     // `piece` for each piece
  size_t shuffled = 0;         // pieces not copied byte by byte

  ShuffleRow(const std::vector<LONG>& columns, size_t rowBytes, size_t pieceBytes) : piece(pieceBytes) {
    at.resize(columns.size() * 3);
    for (size_t i = 0; i < columns.size(); ++i)
      for (size_t c = 0; c < 3; ++c) at[i * 3 + c] = uint32_t(size_t(columns[i]) * 3 + c);
    const size_t pieces = at.size() / piece;
    from.resize(pieces);
    picks.resize(pieces * piece);
    for (size_t k = 0; k < pieces; ++k) {
      // Columns only grow: the lowest byte is the first of the piece's
      // first pixel, which may begin before the piece. A read that would
      // pass the row's end ends there instead.
      uint32_t lo = at[k * piece] - uint32_t(k * piece % 3);
      if (size_t(lo) + piece > rowBytes && rowBytes >= piece) lo = uint32_t(rowBytes - piece);
      bool fits = size_t(lo) + piece <= rowBytes;
      for (size_t j = 0; j < piece && fits; ++j) fits = at[k * piece + j] - lo < piece;
      from[k] = fits ? lo : kByBytes;
      if (!fits) continue;
      ++shuffled;
      for (size_t j = 0; j < piece; ++j) picks[k * piece + j] = BYTE(at[k * piece + j] - lo);
    }
  }
  // Worth it when most pieces shuffle (enlarged or kept; not reduced).
  bool Worth() const { return !from.empty() && shuffled * 4 >= from.size() * 3; }
};

#if V350_X86_VECTORS
// Pieces of 64 bytes, each one byte permute.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void ShuffleRowOut64(const ShuffleRow& m, const BYTE* row,
                                                                            BYTE* out) {
  const size_t pieces = m.from.size();
  for (size_t k = 0; k < pieces; ++k) {
    BYTE* to = out + k * 64;
    if (m.from[k] == ShuffleRow::kByBytes) {
      for (size_t j = 0; j < 64; ++j) to[j] = row[m.at[k * 64 + j]];
      continue;
    }
    const __m512i bytes = _mm512_loadu_si512(row + m.from[k]);
    const __m512i picks = _mm512_loadu_si512(&m.picks[k * 64]);
    _mm512_storeu_si512(to, _mm512_permutexvar_epi8(picks, bytes));
  }
  for (size_t j = pieces * 64; j < m.at.size(); ++j) out[j] = row[m.at[j]];
}

__attribute__((target("ssse3"))) void ShuffleRowOut(const ShuffleRow& m, const BYTE* row, BYTE* out) {
  const size_t pieces = m.from.size();
  for (size_t k = 0; k < pieces; ++k) {
    BYTE* to = out + k * 16;
    if (m.from[k] == ShuffleRow::kByBytes) {
      for (size_t j = 0; j < 16; ++j) to[j] = row[m.at[k * 16 + j]];
      continue;
    }
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + m.from[k]));
    const __m128i picks = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&m.picks[k * 16]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(bytes, picks));
  }
  for (size_t j = pieces * 16; j < m.at.size(); ++j) out[j] = row[m.at[j]];
}
#endif

// A plain copy (SRCCOPY) from a separate 24-bit source whose columns all
// fall inside it: a target row is built once from the column map, as one
// run when the scale across is 1:1, and the rows after it that take the
// same source row are copies of it. False when the copy does not apply.
bool StretchCopy24(SURFOBJ* dst, CLIPOBJ* pco, SURFOBJ* src, const RECTL& rd, const RECTL& rs) {
  if (!src || !src->pvScan0 || src->iBitmapFormat != BMF_24BPP || !dst || src->pvScan0 == dst->pvScan0) return false;
  Target t = TargetOf(dst, pco);
  StretchMap m;
  if (!t.ok || !MapStretch(t, rd, &rs, m)) return true;
  const LONG first = m.columns.front(), last = m.columns.back();
  if (first < 0 || last >= src->sizlBitmap.cx) return false;  // columns only grow
  const size_t n = m.columns.size();
  const bool run = m.s.right - m.s.left == m.d.right - m.d.left;
  const size_t rowBytes = size_t(src->sizlBitmap.cx) * 3;
  std::unique_ptr<ShuffleRow> shuffle;
  const int path = stretchPath < 0 ? BestStretchPath() : std::min(stretchPath, BestStretchPath());
  // The widest pieces that are worth it.
  for (size_t piece : {size_t(64), size_t(16)}) {
    if (run || rowBytes > 0xFFFFFFC0u || path < (piece == 64 ? 2 : 1) || shuffle) continue;
    shuffle = std::make_unique<ShuffleRow>(m.columns, rowBytes, piece);
    if (!shuffle->Worth()) shuffle.reset();
  }
  // Each source pixel a target row takes and how many times in a row.
  struct Repeat {
    size_t from, count;
  };
  std::vector<Repeat> repeats;
  // The first `wide` repeats are written as the pixel twice in eight bytes,
  // the bytes past a repeat's end rewritten by the next: none may reach past
  // the row's last pixel, and no four-byte read past the source row.
  size_t wide = 0;
  if (!run && !shuffle) {
    for (LONG column : m.columns) {
      const size_t at = size_t(column) * 3;
      if (!repeats.empty() && repeats.back().from == at) ++repeats.back().count;
      else repeats.push_back({at, 1});
    }
    for (size_t end = 0; wide < repeats.size(); ++wide) {
      const Repeat& r = repeats[wide];
      if (end + 3 * ((r.count - 1) & ~size_t(1)) + 8 > 3 * n || r.from + 4 > rowBytes) break;
      end += 3 * r.count;
    }
  }
  const BYTE* drawn = nullptr;
  LONG drawnFrom = -1;
  for (LONG y = m.area.top; y < m.area.bottom; ++y) {
    const LONG sy = m.SourceRow(y);
    if (sy < 0 || sy >= src->sizlBitmap.cy) continue;
    BYTE* out = t.At(m.area.left, y);
    if (sy == drawnFrom) {
      std::memcpy(out, drawn, n * 3);
      continue;
    }
    const BYTE* row = static_cast<const BYTE*>(src->pvScan0) + ptrdiff_t(sy) * src->lDelta;
    if (run) {
      std::memcpy(out, row + ptrdiff_t(first) * 3, n * 3);
#if V350_X86_VECTORS
    } else if (shuffle) {
      if (shuffle->piece == 64) ShuffleRowOut64(*shuffle, row, out);
      else ShuffleRowOut(*shuffle, row, out);
#endif
    } else {
      BYTE* to = out;
      size_t k = 0;
      for (; k < wide; ++k) {
        uint32_t pixel;
        std::memcpy(&pixel, row + repeats[k].from, 4);
        const uint64_t twice = uint64_t(pixel & 0xFFFFFF) * 0x1000001u;
        for (size_t c = 0; c < repeats[k].count; c += 2) std::memcpy(to + 3 * c, &twice, 8);
        to += 3 * repeats[k].count;
      }
      for (; k < repeats.size(); ++k)
        for (size_t c = 0; c < repeats[k].count; ++c, to += 3) std::memcpy(to, row + repeats[k].from, 3);
    }
    drawn = out;
    drawnFrom = sy;
  }
  return true;
}

void Line(const Target& t, LONG x1, LONG y1, LONG x2, LONG y2, ULONG colour, LONG width) {
  LONG dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  LONG sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1, err = dx + dy;
  const LONG lo = width > 1 ? -(width / 2) : 0, hi = width > 1 ? width - 1 + lo : 0;
  for (;;) {
    // The pen's square, only where it meets the clip: a long line far
    // outside costs its steps alone.
    const LONG top = std::max(y1 + lo, t.clip.top), bottom = std::min(y1 + hi + 1, t.clip.bottom);
    const LONG left = std::max(x1 + lo, t.clip.left), right = std::min(x1 + hi + 1, t.clip.right);
    for (LONG y = top; y < bottom; ++y)
      for (LONG x = left; x < right; ++x) Put(t, x, y, colour);
    if (x1 == x2 && y1 == y2) break;
    LONG e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

// Fills the figures of a path: pixels whose centres lie inside (even-odd).
void FillFigures(const Target& t, const EngPath* path, ULONG colour) {
  if (!path) return;
  for (LONG y = t.clip.top; y < t.clip.bottom; ++y) {
    double cy = y + 0.5;
    std::vector<double> xs;
    for (const auto& fig : path->figures) {
      size_t n = fig.size();
      for (size_t i = 0; i < n; ++i) {
        const POINTL& a = fig[i];
        const POINTL& b = fig[(i + 1) % n];
        if ((a.y <= cy && b.y > cy) || (b.y <= cy && a.y > cy))
          xs.push_back(a.x + (cy - a.y) * double(b.x - a.x) / double(b.y - a.y));
      }
    }
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
      LONG from = std::max<LONG>(t.clip.left, LONG(std::ceil(xs[i] - 0.5)));
      LONG to = std::min<LONG>(t.clip.right, LONG(std::ceil(xs[i + 1] - 0.5)));
      FillSpan(t, y, from, to, colour);
    }
  }
}

void StrokeFigures(const Target& t, const EngPath* path, ULONG colour, LONG width) {
  if (!path) return;
  for (const auto& fig : path->figures) {
    size_t n = fig.size();
    if (n == 1) Line(t, fig[0].x, fig[0].y, fig[0].x, fig[0].y, colour, width);
    for (size_t i = 0; i + 1 < n; ++i) Line(t, fig[i].x, fig[i].y, fig[i + 1].x, fig[i + 1].y, colour, width);
    if (path->closed && n > 2) Line(t, fig[n - 1].x, fig[n - 1].y, fig[0].x, fig[0].y, colour, width);
  }
}

LONG PenWidth(const LINEATTRS* la) {
  if (!la) return 1;
  if (la->fl & 0x1)  // LA_GEOMETRIC
    return std::max<LONG>(1, LONG(la->elWidth.e + 0.5f));
  return std::max<LONG>(1, la->elWidth.l);
}

// ---- the 23 functions ----

BOOL UniAlphaBlend(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* rd, RECTL* rs, BLENDOBJ* pb) {
  BYTE a = pb ? pb->BlendFunction.SourceConstantAlpha : 255;
  return Stretch(dst, pco, src, pxlo, rd, rs, [a](const Target& t, LONG x, LONG y, ULONG c, ULONG) {
    BYTE* p = t.At(x, y);
    for (int k = 0; k < 3; ++k) p[k] = BYTE((BYTE(c >> (8 * k)) * a + p[k] * (255 - a) + 127) / 255);
  });
}

BOOL UniBitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ*, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* rt, POINTL* ps, POINTL*,
               BRUSHOBJ* pbo, POINTL*, ROP4 rop4) {
  Target t = TargetOf(trg, pco);
  if (!rt) return FALSE;
  if (!t.ok) return TRUE;
  BYTE rop = BYTE(rop4);
  ULONG pattern = BrushColour(pbo);
  bool source = UsesSource(rop);
  if (source && (!src || !ps)) return FALSE;
  if (rop == ROP_SRCCOPY &&
      StretchCopy24(trg, pco, src, *rt, RECTL{ps->x, ps->y, ps->x + (rt->right - rt->left), ps->y + (rt->bottom - rt->top)}))
    return TRUE;
  RECTL area = Meet(*rt, t.clip);
  for (LONG y = area.top; y < area.bottom; ++y) {
    for (LONG x = area.left; x < area.right; ++x) {
      ULONG s = 0, raw = 0;
      if (source && !SourceColour(src, pxlo, ps->x + (x - rt->left), ps->y + (y - rt->top), &s, &raw)) continue;
      Blend(t, x, y, rop, pattern, s);
    }
  }
  return TRUE;
}

BOOL UniCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* rd, POINTL* ps) {
  return UniBitBlt(dst, src, nullptr, pco, pxlo, rd, ps, nullptr, nullptr, nullptr, MakeRop4(ROP_SRCCOPY));
}

BOOL UniFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL*, MIX, FLONG) {
  Target t = TargetOf(pso, pco);
  if (!ppo || !pbo) return FALSE;
  if (t.ok) FillFigures(t, static_cast<EngPath*>(ppo), BrushColour(pbo));
  return TRUE;
}

ULONG UniGetGlyphMode(DHPDEV, FONTOBJ*) { return FO_GLYPHBITS; }

BOOL UniLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* bounds, MIX) {
  Target t = TargetOf(pso, pco);
  if (!pbo) return FALSE;
  if (bounds) t.clip = Meet(t.clip, *bounds);
  if (t.ok) Line(t, x1, y1, x2, y2, BrushColour(pbo), 1);
  return TRUE;
}

LONG UniQueryFontData(DHPDEV, FONTOBJ*, ULONG, HGLYPH, GLYPHDATA*, void*, ULONG) { return -1; }

BOOL UniRealizeBrush(BRUSHOBJ* pbo, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG) {
  auto* r = static_cast<Realised*>(BRUSHOBJ_pvAllocRbrush(pbo, sizeof(Realised)));
  if (!r) return FALSE;
  r->colour = pbo->iSolidColor == BRUSH_NOT_SOLID ? 0 : pbo->iSolidColor;
  return TRUE;
}

BOOL UniStretchBltROP(SURFOBJ* dst, SURFOBJ* src, SURFOBJ*, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT*, POINTL*,
                      RECTL* rd, RECTL* rs, POINTL*, ULONG, BRUSHOBJ* pbo, ROP4 rop4) {
  BYTE rop = BYTE(rop4);
  if (rop == ROP_SRCCOPY && rd && rs && StretchCopy24(dst, pco, src, *rd, *rs)) return TRUE;
  ULONG pattern = BrushColour(pbo);
  return Stretch(dst, pco, src, pxlo, rd, rs,
                 [&](const Target& t, LONG x, LONG y, ULONG c, ULONG) { Blend(t, x, y, rop, pattern, c); });
}

BOOL UniStretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* msk, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
                   POINTL* org, RECTL* rd, RECTL* rs, POINTL* pm, ULONG mode) {
  return UniStretchBltROP(dst, src, msk, pco, pxlo, pca, org, rd, rs, pm, mode, nullptr, MakeRop4(ROP_SRCCOPY));
}

BOOL UniStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* pbo, POINTL*, LINEATTRS* la, MIX) {
  Target t = TargetOf(pso, pco);
  if (!ppo || !pbo) return FALSE;
  if (t.ok) StrokeFigures(t, static_cast<EngPath*>(ppo), BrushColour(pbo), PenWidth(la));
  return TRUE;
}

BOOL UniStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* stroke, LINEATTRS* la,
                          BRUSHOBJ* fill, POINTL*, MIX, FLONG) {
  Target t = TargetOf(pso, pco);
  if (!ppo || !stroke || !fill) return FALSE;
  if (t.ok) {
    FillFigures(t, static_cast<EngPath*>(ppo), BrushColour(fill));
    StrokeFigures(t, static_cast<EngPath*>(ppo), BrushColour(stroke), PenWidth(la));
  }
  return TRUE;
}

BOOL UniTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ*, CLIPOBJ* pco, RECTL*, RECTL* opaque, BRUSHOBJ* fore,
                BRUSHOBJ* opaqueBrush, POINTL*, MIX) {
  Target t = TargetOf(pso, pco);
  if (!pstro || !fore) return FALSE;
  if (!t.ok) return TRUE;
  if (opaque && opaqueBrush) {
    ULONG c = BrushColour(opaqueBrush);
    RECTL area = Meet(*opaque, t.clip);
    for (LONG y = area.top; y < area.bottom; ++y) FillSpan(t, y, area.left, area.right, c);
  }
  auto* s = static_cast<HostString*>(pstro);
  ULONG colour = BrushColour(fore);
  LONG sx = std::max<LONG>(1, s->draw.scale);
  LONG sy = s->draw.scaleY > 0 ? s->draw.scaleY : sx;
  for (size_t i = 0; i < s->positions.size() && i < s->draw.chars.size(); ++i) {
    const BYTE* glyph = FontGlyph(s->draw.chars[i]);
    POINTL o = s->positions[i].ptl;
    for (LONG col = 0; col < 5; ++col)
      for (LONG row = 0; row < 7; ++row)
        if (glyph[col] & (1 << row)) {
          // Each dot of the glyph is a block of sx x sy pixels, drawn only
          // where it meets the clip.
          const LONG x0 = o.x + col * sx, y0 = o.y - (7 - row) * sy;
          const RECTL dot = Meet(RECTL{x0, y0, x0 + sx, y0 + sy}, t.clip);
          for (LONG y = dot.top; y < dot.bottom; ++y) FillSpan(t, y, dot.left, dot.right, colour);
        }
  }
  return TRUE;
}

BOOL UniTransparentBlt(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* rd, RECTL* rs, ULONG trans,
                       ULONG) {
  return Stretch(dst, pco, src, pxlo, rd, rs, [&](const Target& t, LONG x, LONG y, ULONG c, ULONG raw) {
    if (raw != trans) Put(t, x, y, c);
  });
}

BOOL UniStartDoc(SURFOBJ* pso, WCHAR* name, DWORD job) {
  BandSink* s = SinkOf(pso);
  return s ? s->StartDoc(pso, name, job) : TRUE;
}
BOOL UniEndDoc(SURFOBJ* pso, FLONG fl) {
  BandSink* s = SinkOf(pso);
  return s ? s->EndDoc(pso, fl) : TRUE;
}
BOOL UniStartPage(SURFOBJ* pso) {
  BandSink* s = SinkOf(pso);
  return s ? s->StartPage(pso) : TRUE;
}
BOOL UniSendPage(SURFOBJ* pso) {
  BandSink* s = SinkOf(pso);
  return s ? s->SendPage(pso) : TRUE;
}
BOOL UniStartBanding(SURFOBJ* pso, POINTL* p) {
  BandSink* s = SinkOf(pso);
  return s ? s->StartBanding(pso, p) : FALSE;
}
BOOL UniNextBand(SURFOBJ* pso, POINTL* p) {
  BandSink* s = SinkOf(pso);
  return s ? s->NextBand(pso, p) : FALSE;
}
HANDLE UniIcmCreateColorTransform(DHPDEV, LOGCOLORSPACEW*, void*, ULONG, void*, ULONG, void*, ULONG, DWORD) {
  return nullptr;
}
BOOL UniIcmDeleteColorTransform(DHPDEV, HANDLE) { return TRUE; }
BOOL UniQueryDeviceSupport(SURFOBJ*, XLATEOBJ*, XFORMOBJ*, ULONG, ULONG, void*, ULONG, void*) { return FALSE; }

template <typename F>
DRVFN Fn(ULONG index, F f) {
  return DRVFN{index, reinterpret_cast<PFN>(f)};
}

DRVFN kUnidrvFunctions[] = {
    Fn(INDEX_DrvRealizeBrush, &UniRealizeBrush),
    Fn(INDEX_DrvStrokePath, &UniStrokePath),
    Fn(INDEX_DrvFillPath, &UniFillPath),
    Fn(INDEX_DrvStrokeAndFillPath, &UniStrokeAndFillPath),
    Fn(INDEX_DrvBitBlt, &UniBitBlt),
    Fn(INDEX_DrvCopyBits, &UniCopyBits),
    Fn(INDEX_DrvStretchBlt, &UniStretchBlt),
    Fn(INDEX_DrvTextOut, &UniTextOut),
    Fn(INDEX_DrvQueryFontData, &UniQueryFontData),
    Fn(INDEX_DrvLineTo, &UniLineTo),
    Fn(INDEX_DrvSendPage, &UniSendPage),
    Fn(INDEX_DrvStartPage, &UniStartPage),
    Fn(INDEX_DrvEndDoc, &UniEndDoc),
    Fn(INDEX_DrvStartDoc, &UniStartDoc),
    Fn(INDEX_DrvGetGlyphMode, &UniGetGlyphMode),
    Fn(INDEX_DrvStartBanding, &UniStartBanding),
    Fn(INDEX_DrvNextBand, &UniNextBand),
    Fn(INDEX_DrvIcmCreateColorTransform, &UniIcmCreateColorTransform),
    Fn(INDEX_DrvIcmDeleteColorTransform, &UniIcmDeleteColorTransform),
    Fn(INDEX_DrvStretchBltROP, &UniStretchBltROP),
    Fn(INDEX_DrvAlphaBlend, &UniAlphaBlend),
    Fn(INDEX_DrvTransparentBlt, &UniTransparentBlt),
    Fn(INDEX_DrvQueryDeviceSupport, &UniQueryDeviceSupport),
};

}  // namespace

const DRVENABLEDATA& UnidrvEnableData() {
  static const DRVENABLEDATA data{PRINTER_OEMINTF_VERSION, ULONG(sizeof(kUnidrvFunctions) / sizeof(DRVFN)),
                                  kUnidrvFunctions};
  return data;
}

int BestStretchPath() {
#if V350_X86_VECTORS
  return CpuHasAvx512Vbmi() ? 2 : CpuHasSsse3() ? 1 : 0;
#else
  return 0;
#endif
}

void SetStretchPath(int path) { stretchPath = path; }

const BYTE* FontGlyph(char16_t c) {
  if (c >= 0x20 && c <= 0x7E) return kFont[c - 0x20];
  return kBox;
}

BYTE Rop3Byte(BYTE rop, BYTE p, BYTE s, BYTE d) {
  switch (rop) {  // the common ones without the minterm loop
    case 0xCC: return s;
    case 0xF0: return p;
    case 0xAA: return d;
    case 0x00: return 0x00;
    case 0xFF: return 0xFF;
    case 0x88: return BYTE(s & d);
    case 0xEE: return BYTE(s | d);
    case 0x66: return BYTE(s ^ d);
    case 0x5A: return BYTE(p ^ d);
    default: break;
  }
  BYTE out = 0;
  for (int i = 0; i < 8; ++i) {
    if (!(rop & (1 << i))) continue;
    BYTE term = BYTE(((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d));
    out |= term;
  }
  return out;
}

}  // namespace plat::unidrv
