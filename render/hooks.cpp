/*
 * Intercepts the graphics engine's drawing calls: most hooks look up unidrv's function for their
 * index in the pdev and forward to it, failing when it is missing. When a side's black settings
 * apply, drawing hooks also find the pixels a call made black and mark them in the page mask as
 * figures, monochrome or colour images, either by drawing with a key colour absent from the
 * bounds, by comparing against a snapshot taken before the call, or by testing pixels afterwards.
 * The pixel scans have SSE2, SSSE3, AVX2 and AVX-512 paths picked at run time, each finished by a
 * scalar loop.
 */
#include "render/hooks.h"

#include "platform/vectorunits.h"
#include "render/channels16.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace render {

// Returned by reference so it can be lowered at run time: 2 allows the AVX-512 paths, 1 or more
// the SSSE3 paths; the SSE2 loops and FindKeyColour's AVX2 pass do not consult it.
int& VectorPath() {
  static int path = 2;
  return path;
}

namespace {

#if V350_X86_VECTORS
// AVX-512 with byte lanes and the bit gathers that go with it.
bool WideBytes() {
  // The CPU test is cached, but VectorPath is read on every call, so lowering it takes effect at
  // once.
  static const bool has = CpuHasAvx512Bw() && __builtin_cpu_supports("bmi2");
  return has && VectorPath() >= 2;
}
#endif

RenderPdev* PdevOf(SURFOBJ* pso) { return RecordOf(DevObjOf(pso)); }
RenderPdev* PdevOfHandle(DHPDEV dhpdev) { return RecordOf(static_cast<DEVOBJ*>(dhpdev)); }

bool Solid(const BRUSHOBJ* pbo) { return pbo && pbo->iSolidColor != BRUSH_NOT_SOLID; }
// Only the low 24 bits count, so any value whose three colour bytes are all 0xFF is white.
bool White(ULONG colour) { return (colour & 0xFFFFFF) == 0xFFFFFF; }

// The clip's bounds win over the target rectangle; with neither the result is empty.
RECTL BoundsOf(const CLIPOBJ* pco, const RECTL* target) {
  if (pco) return pco->rclBounds;
  if (target) return *target;
  return RECTL{0, 0, 0, 0};
}

// Non-overlapping rectangles give an inverted result, which Empty reports.
RECTL Intersect(const RECTL& a, const RECTL& b) {
  return RECTL{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
}

bool Empty(const RECTL& r) { return r.right <= r.left || r.bottom <= r.top; }

// Zero for empty or inverted rectangles; 10 by 4 gives 40.
size_t Area(const RECTL& r) { return Empty(r) ? 0 : size_t(r.right - r.left) * size_t(r.bottom - r.top); }

// The low byte goes to the first byte of the pixel, so 0x00FF0000 sets only the third byte.
void SetPixel(const Pixels& px, LONG x, LONG y, ULONG colour) {
  BYTE* p = px.At(x, y);
  p[0] = BYTE(colour);
  p[1] = BYTE(colour >> 8);
  p[2] = BYTE(colour >> 16);
}

// Draws with a copy of the brush whose colour is a key absent from the
// bounds; the painted pixels get the real colour back and are reported.
template <typename Draw, typename Painted>
BOOL KeyColourDraw(RenderPdev* pdev, const Pixels& px, const RECTL& bounds, BRUSHOBJ* pbo, ULONG start,
                   const ULONG* extra, Draw draw, Painted painted, bool* drawn) {
  *drawn = false;
  // pdev->before is shared by every hook, so a snapshot holds only until the next hook takes one.
  PixelValues& values = pdev->before;
  // A failed snapshot returns with *drawn still false, which makes callers draw with the real
  // brush.
  if (!Snapshot(px, bounds, &values)) return FALSE;
  if (extra) {
    try {
      // The extra colour is kept out of the key as well, so pixels that brush paints cannot be
      // mistaken for keyed ones.
      values.push_back(*extra & 0xFFFFFF);
    } catch (...) {
      return FALSE;
    }
  }
  // The lowest value from start up that is absent from the bounds: with 0x202020 and 0x202021
  // present, the key is 0x202022.
  ULONG key = FindKeyColour(values.data(), values.size(), start);
  // The brush is realized first so the copy carries the realized brush along with the key colour.
  if (!pbo->pvRbrush) BRUSHOBJ_pvGetRbrush(pbo);
  BRUSHOBJ copy = *pbo;
  copy.iSolidColor = key;
  *drawn = true;
  BOOL result = draw(&copy, key);
  // Each pixel holding the key is reported, also when the call failed, so callers can paint the
  // real colour back in either case.
  ForEachOfValue(px, bounds, key, [&](LONG x, LONG y, BYTE*) { painted(x, y, result); });
  return result;
}

const fm::SideSettings* SideOf(SURFOBJ* pso, RenderPdev* pdev) { return HookSideOf(DevObjOf(pso), pdev); }

// ---- pass-through hooks ----

BOOL HookAlphaBlend(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, RECTL* prclSrc,
                    BLENDOBJ* pBlend) {
  RenderPdev* pdev = PdevOf(dst);
  auto fn = pdev ? pdev->Unidrv<PFN_DrvAlphaBlend>(INDEX_DrvAlphaBlend) : nullptr;
  return fn ? fn(dst, src, pco, pxlo, prclDst, prclSrc, pBlend) : FALSE;
}

// Always asks the engine for glyph bitmaps, whatever the font.
ULONG HookGetGlyphMode(DHPDEV, FONTOBJ*) { return FO_GLYPHBITS; }

LONG HookQueryFontData(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, GLYPHDATA* pgd, void* pv, ULONG cjSize) {
  RenderPdev* pdev = PdevOfHandle(dhpdev);
  auto fn = pdev ? pdev->Unidrv<PFN_DrvQueryFontData>(INDEX_DrvQueryFontData) : nullptr;
  // -1 when unidrv has no function for this index.
  return fn ? fn(dhpdev, pfo, iMode, hg, pgd, pv, cjSize) : -1;
}

BOOL HookRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* pxlo, ULONG hatch) {
  RenderPdev* pdev = PdevOf(target);
  auto fn = pdev ? pdev->Unidrv<PFN_DrvRealizeBrush>(INDEX_DrvRealizeBrush) : nullptr;
  return fn ? fn(pbo, target, pattern, mask, pxlo, hatch) : FALSE;
}

BOOL HookSendPage(SURFOBJ* pso) {
  RenderPdev* pdev = PdevOf(pso);
  auto fn = pdev ? pdev->Unidrv<PFN_DrvSendPage>(INDEX_DrvSendPage) : nullptr;
  return fn ? fn(pso) : FALSE;
}

BOOL HookStartBanding(SURFOBJ* pso, POINTL* pptl) {
  RenderPdev* pdev = PdevOf(pso);
  auto fn = pdev ? pdev->Unidrv<PFN_DrvStartBanding>(INDEX_DrvStartBanding) : nullptr;
  return fn ? fn(pso, pptl) : FALSE;
}

BOOL HookNextBand(SURFOBJ* pso, POINTL* pptl) {
  RenderPdev* pdev = PdevOf(pso);
  auto fn = pdev ? pdev->Unidrv<PFN_DrvNextBand>(INDEX_DrvNextBand) : nullptr;
  return fn ? fn(pso, pptl) : FALSE;
}

HANDLE HookIcmCreateColorTransform(DHPDEV dhpdev, LOGCOLORSPACEW* plcs, void* pvSrc, ULONG cjSrc, void* pvDst,
                                   ULONG cjDst, void* pvTarget, ULONG cjTarget, DWORD reserved) {
  RenderPdev* pdev = PdevOfHandle(dhpdev);
  auto fn = pdev ? pdev->Unidrv<PFN_DrvIcmCreateColorTransform>(INDEX_DrvIcmCreateColorTransform) : nullptr;
  return fn ? fn(dhpdev, plcs, pvSrc, cjSrc, pvDst, cjDst, pvTarget, cjTarget, reserved) : nullptr;
}

BOOL HookIcmDeleteColorTransform(DHPDEV dhpdev, HANDLE transform) {
  RenderPdev* pdev = PdevOfHandle(dhpdev);
  auto fn = pdev ? pdev->Unidrv<PFN_DrvIcmDeleteColorTransform>(INDEX_DrvIcmDeleteColorTransform) : nullptr;
  return fn ? fn(dhpdev, transform) : FALSE;
}

BOOL HookQueryDeviceSupport(SURFOBJ* pso, XLATEOBJ* pxlo, XFORMOBJ* pxo, ULONG iType, ULONG cjIn, void* pvIn,
                            ULONG cjOut, void* pvOut) {
  RenderPdev* pdev = PdevOf(pso);
  // Set before the lookup, so the translation object carries XO_DEVICE_ICM even when the call then
  // fails.
  if (pxlo) pxlo->flXlate = XO_DEVICE_ICM;
  auto fn = pdev ? pdev->Unidrv<PFN_DrvQueryDeviceSupport>(INDEX_DrvQueryDeviceSupport) : nullptr;
  return fn ? fn(pso, pxlo, pxo, iType, cjIn, pvIn, cjOut, pvOut) : FALSE;
}

// ---- drawing hooks ----

BOOL HookFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix, FLONG options) {
  RenderPdev* pdev = PdevOf(pso);
  auto fn = pdev ? pdev->Unidrv<PFN_DrvFillPath>(INDEX_DrvFillPath) : nullptr;
  if (!fn) return FALSE;
  const fm::SideSettings* side = SideOf(pso, pdev);
  Pixels px = PixelsOf(pso);
  // Only a solid brush on a clipped call with a side in black-object mode is traced; anything else
  // is forwarded unchanged.
  if (!side || !BlackObjectMode(side) || !Solid(pbo) || !pco || !px) return fn(pso, ppo, pco, pbo, org, mix, options);
  RECTL bounds = ClipToSurface(px, pco->rclBounds);
  ULONG colour = pbo->iSolidColor;
  // Judged on the real colour: painted pixels are always restored, but marked only when that
  // colour counts as black.
  bool black = IsBlackColour(side, colour);
  bool drawn = false;
  Marker marker(pdev, side, Kind::Figure);
  BOOL r = KeyColourDraw(
      pdev, px, bounds, pbo, 0x202020, nullptr,
      [&](BRUSHOBJ* key, ULONG) { return fn(pso, ppo, pco, key, org, mix, options); },
      [&](LONG x, LONG y, BOOL ok) {
        if (ok && black) marker.Mark(x, y);
        SetPixel(px, x, y, colour);
      },
      &drawn);
  // Without a keyed draw, after a failed snapshot, the real brush is used.
  return drawn ? r : fn(pso, ppo, pco, pbo, org, mix, options);
}

BOOL HookLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* prclBounds,
                MIX mix) {
  RenderPdev* pdev = PdevOf(pso);
  auto fn = pdev ? pdev->Unidrv<PFN_DrvLineTo>(INDEX_DrvLineTo) : nullptr;
  if (!fn) return FALSE;
  const fm::SideSettings* side = SideOf(pso, pdev);
  Pixels px = PixelsOf(pso);
  // Only a solid black brush is traced, so every painted pixel is marked after a successful call.
  if (!side || !BlackObjectMode(side) || !Solid(pbo) || !IsBlackColour(side, pbo->iSolidColor) ||
      (!pco && !prclBounds) || !px)
    return fn(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
  RECTL bounds = ClipToSurface(px, BoundsOf(pco, prclBounds));
  ULONG colour = pbo->iSolidColor;
  bool drawn = false;
  Marker marker(pdev, side, Kind::Figure);
  BOOL r = KeyColourDraw(
      pdev, px, bounds, pbo, 0x202020, nullptr,
      [&](BRUSHOBJ* key, ULONG) { return fn(pso, pco, key, x1, y1, x2, y2, prclBounds, mix); },
      [&](LONG x, LONG y, BOOL ok) {
        if (ok) marker.Mark(x, y);
        SetPixel(px, x, y, colour);
      },
      &drawn);
  return drawn ? r : fn(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
}

BOOL HookBitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* msk, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* org, ROP4 rop4) {
  RenderPdev* pdev = PdevOf(trg);
  auto fn = pdev ? pdev->Unidrv<PFN_DrvBitBlt>(INDEX_DrvBitBlt) : nullptr;
  if (!fn) return FALSE;
  auto pass = [&](BRUSHOBJ* b) { return fn(trg, src, msk, pco, pxlo, prclTrg, pptlSrc, pptlMask, b, org, rop4); };
  const fm::SideSettings* side = SideOf(trg, pdev);
  Pixels px = PixelsOf(trg);
  if (!side || !px) return pass(pbo);
  if (pbo) {
    if (!BlackObjectMode(side) || !Solid(pbo) || White(pbo->iSolidColor) || (!pco && !prclTrg)) return pass(pbo);
    RECTL bounds = ClipToSurface(px, BoundsOf(pco, prclTrg));
    ULONG colour = pbo->iSolidColor;
    bool black = IsBlackColour(side, colour);
    bool drawn = false;
    Marker marker(pdev, side, Kind::Figure);
    BOOL r = KeyColourDraw(
        pdev, px, bounds, pbo, 0x202020, nullptr, [&](BRUSHOBJ* key, ULONG) { return pass(key); },
        [&](LONG x, LONG y, BOOL ok) {
          if (ok && black) marker.Mark(x, y);
          SetPixel(px, x, y, colour);
        },
        &drawn);
    return drawn ? r : pass(pbo);
  }
  // Without a brush a target rectangle is needed; pixels are judged after the call against the
  // snapshot taken before it.
  if (!prclTrg) return pass(pbo);
  RECTL bounds = ClipToSurface(px, pco ? Intersect(*prclTrg, pco->rclBounds) : *prclTrg);
  // The second byte of the ROP4, compared with the blackness and source-and codes below.
  BYTE rop = BYTE(rop4 >> 8);
  PixelValues& before = pdev->before;
  // With no snapshot the call runs without marking.
  if (!Snapshot(px, bounds, &before)) return pass(pbo);
  if (!pass(pbo)) return pass(pbo);
  // A 1-bit source with bits lets SRCAND trace each black pixel back to its source bit.
  bool monoSource = src && src->iBitmapFormat == BMF_1BPP && src->pvScan0;
  Marker figure(pdev, side, Kind::Figure), image(pdev, side, Kind::ColourImage);
  size_t i = 0;
  for (LONG y = bounds.top; y < bounds.bottom; ++y) {
    // i advances for every pixel, skipped or not, so before[i] stays the snapshot value of (x, y).
    for (LONG x = bounds.left; x < bounds.right; ++x, ++i) {
      const BYTE* p = px.At(x, y);
      if (!IsBlackPixel(side, p[0], p[1], p[2])) continue;
      if (rop == ROP_BLACKNESS) {
        figure.Mark(x, y);
      } else if (rop == ROP_SRCAND && monoSource && pxlo && pptlSrc && before[i] != 0) {
        // Source position matching the target pixel, offset from the target's top-left corner.
        LONG sx = pptlSrc->x + (x - prclTrg->left);
        LONG sy = pptlSrc->y + (y - prclTrg->top);
        if (sx < 0 || sy < 0 || sx >= src->sizlBitmap.cx || sy >= src->sizlBitmap.cy) continue;
        const BYTE* row = static_cast<const BYTE*>(src->pvScan0) + ptrdiff_t(sy) * src->lDelta;
        // Bits are read most significant first: sx 10 reads byte 1, bit 5.
        ULONG index = (row[sx >> 3] >> (7 - (sx & 7))) & 1;
        if (IsBlackColour(side, XLATEOBJ_iXlate(pxlo, index))) image.Mark(x, y);
      }
    }
  }
  return TRUE;
}

// Marks black pixels of the bounds as monochrome or colour images.
#if defined(__SSE2__)
// The black pixels among 16 BGR pixels: bit 3i set where pixel i is at
// most its channels' levels (`levels`: the level of each byte's channel
// for the three registers of 48 bytes).
uint64_t BlackPixels16(const BYTE* p, const __m128i levels[3]) {
  uint64_t dark = 0;
  for (int i = 0; i < 3; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, levels[i]), v));
    dark |= uint64_t(uint32_t(bits)) << (16 * i);
  }
  return dark & (dark >> 1) & (dark >> 2) & 0x249249249249ull;
}
#endif

#if V350_X86_VECTORS
// Bit i set where pixel i of 64 BGR pixels has all three of its bytes'
// bits set in m[0..2] (bit 3i + c of the 192 for channel c).
__attribute__((target("bmi2"))) inline uint64_t WholePixels64(const uint64_t m[3]) {
  // Pixel 21 spans bit 63 of m[0] and bits 0 and 1 of m[1], so t0 pulls in m[1]'s low bits; pixel
  // 42 spans bits 62 and 63 of m[1] and bit 0 of m[2] the same way.
  const uint64_t t0 = m[0] & ((m[0] >> 1) | (m[1] << 63)) & ((m[0] >> 2) | (m[1] << 62));
  const uint64_t t1 = m[1] & ((m[1] >> 1) | (m[2] << 63)) & ((m[1] >> 2) | (m[2] << 62));
  const uint64_t t2 = m[2] & (m[2] >> 1) & (m[2] >> 2);
  // Pixels 0..21 start at bits 0, 3, .. 63; 22..42 at 66 .. 126; 43..63 at
  // 129 .. 189.
  return _pext_u64(t0, 0x9249249249249249ull) | (_pext_u64(t1, 0x4924924924924924ull) << 22) |
         (_pext_u64(t2, 0x2492492492492492ull) << 43);
}

// Registers of 64 bytes repeating three bytes (b, g, r) from byte 0 of 192.
__attribute__((target("avx512bw"))) inline void Pattern192(BYTE b, BYTE g, BYTE r, __m512i out[3]) {
  // Byte j of register k takes channel (64 k + j) % 3 of the lane's first
  // four bytes.
  static constexpr auto kChannel = [] {
    // Repeats 0, 1, 2 over 192 bytes; byte shuffles work within each 16-byte lane, and every lane
    // holds the same broadcast b, g, r, so these indexes pick the right channel anywhere.
    std::array<BYTE, 192> c{};
    for (size_t i = 0; i < 192; ++i) c[i] = BYTE(i % 3);
    return c;
  }();
  // b in the low byte, g next and r third, broadcast to every 32-bit lane.
  const __m512i bgr = _mm512_set1_epi32(int(uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16));
  for (int k = 0; k < 3; ++k) out[k] = _mm512_shuffle_epi8(bgr, _mm512_loadu_si512(kChannel.data() + 64 * k));
}

// MarkBlackRow's steps, 64 pixels at a time.
__attribute__((target("avx512bw,bmi2"))) LONG MarkBlackRowAvx512(const BYTE* px, LONG n, BYTE* a, const BYTE levels[3],
                                                                 const MarkChange& change, bool onlyUnmarked) {
  __m512i level[3];
  Pattern192(levels[0], levels[1], levels[2], level);
  const __m512i none = _mm512_set1_epi8(char(kNoObject)), set = _mm512_set1_epi8(char(change.set));
  const __m512i keep = _mm512_set1_epi8(char(change.keep)), bit = _mm512_set1_epi8(char(change.bit));
  LONG i = 0;
  for (; i + 64 <= n; i += 64) {
    uint64_t dark[3];
    for (int k = 0; k < 3; ++k)
      dark[k] = _mm512_cmple_epu8_mask(_mm512_loadu_si512(px + 3 * size_t(i) + 64 * k), level[k]);
    __mmask64 black = WholePixels64(dark);
    // Groups with no black pixel skip the mask read and write.
    if (!black) continue;
    BYTE* at = a + i;
    const __m512i old = _mm512_loadu_si512(at);
    // Only bytes still holding kNoObject may change.
    if (onlyUnmarked) black &= _mm512_cmpeq_epi8_mask(old, none);
    const __m512i changed = _mm512_or_si512(_mm512_and_si512(_mm512_or_si512(old, set), keep), bit);
    // The masked store leaves the mask byte of every non-black pixel as it was.
    _mm512_mask_storeu_epi8(at, black, changed);
  }
  // A multiple of 64 not above n; the caller finishes the rest.
  return i;
}

// Marks the black pixels among the first n - n % 16 BGR pixels at px,
// whose mask bytes are a[0..n), as `change` says; with onlyUnmarked only
// bytes that hold kNoObject. `levels` are the blue, green and red levels
// in 0..255. Gives the pixels done.
__attribute__((target("ssse3"))) LONG MarkBlackRow(const BYTE* px, LONG n, BYTE* a, const BYTE levels[3],
                                                   const MarkChange& change, bool onlyUnmarked) {
  const __m128i zero = _mm_setzero_si128(), none = _mm_set1_epi8(char(kNoObject));
  const __m128i set = _mm_set1_epi8(char(change.set)), keep = _mm_set1_epi8(char(change.keep));
  const __m128i bit = _mm_set1_epi8(char(change.bit));
  const __m128i lb = _mm_set1_epi8(char(levels[0])), lg = _mm_set1_epi8(char(levels[1]));
  const __m128i lr = _mm_set1_epi8(char(levels[2]));
  LONG i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i c[3];
    SplitChannels16(px + 3 * size_t(i), c);
    // subs_epu8(c, level) is zero exactly where c is at most level, so a byte of black is 0xFF for
    // a pixel whose three channels all pass.
    __m128i black = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(_mm_subs_epu8(c[0], lb), zero),
                                                _mm_cmpeq_epi8(_mm_subs_epu8(c[1], lg), zero)),
                                  _mm_cmpeq_epi8(_mm_subs_epu8(c[2], lr), zero));
    // Written either way: a branch on the pixels is mispredicted often.
    BYTE* at = a + i;
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    if (onlyUnmarked) black = _mm_and_si128(black, _mm_cmpeq_epi8(old, none));
    // (old | set) & keep, then | bit: the same change for every byte, selected per pixel below.
    const __m128i changed = _mm_or_si128(_mm_and_si128(_mm_or_si128(old, set), keep), bit);
    // Black pixels take the changed byte, others keep the old one.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                     _mm_or_si128(_mm_and_si128(black, changed), _mm_andnot_si128(black, old)));
  }
  return i;
}
#endif

// Mono sources are marked as monochrome images and others as colour images, row by row, skipping
// rows that have no mask row.
void MarkImagePixels(RenderPdev* pdev, const fm::SideSettings* side, const Pixels& px, const RECTL& bounds,
                     bool monoSource, bool onlyUnmarked) {
  // A level below 0 leaves no pixel black.
  if (side->BlackLevel[0] < 0 || side->BlackLevel[1] < 0 || side->BlackLevel[2] < 0) return;
  // Replacing marks (onlyUnmarked false) ORs 0xF0 in first; marks that only fill kNoObject bytes
  // do not.
  const MarkChange change = MarkChangeOf(side, monoSource ? Kind::MonoImage : Kind::ColourImage, !onlyUnmarked);
  BYTE* row = nullptr;
  auto mark = [&](LONG x) {
    // Mask columns are offset by leftMargin: with leftMargin 8, x -3 falls on column 5, and
    // columns outside 0..maskWidth-1 are skipped.
    const int64_t column = int64_t(pdev->leftMargin) + x;
    if (column < 0 || column >= pdev->maskWidth) return;
    BYTE& a = row[column];
    if (!onlyUnmarked || a == kNoObject) a = change.Apply(a);
  };
#if V350_X86_VECTORS
  BYTE channelLevels[3];
  // BlackLevel values above 255 clamp to 255, which every byte passes; negative levels returned
  // above.
  for (int c = 0; c < 3; ++c) channelLevels[c] = BYTE(std::min<SHORT>(side->BlackLevel[c], 255));
#endif
#if defined(__SSE2__)
  __m128i levels[3];
  {
    BYTE pattern[48];
    // b, g, r repeated over 48 bytes, the layout of 16 pixels, split into three registers for
    // BlackPixels16.
    for (int i = 0; i < 48; ++i) pattern[i] = BYTE(std::min<SHORT>(side->BlackLevel[i % 3], 255));
    for (int i = 0; i < 3; ++i) levels[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + 16 * i));
  }
#endif
  for (LONG y = bounds.top; y < bounds.bottom; ++y) {
    // A row outside the mask marks nothing.
    if (!(row = MaskRowAt(pdev, y))) continue;
    LONG x = bounds.left;
#if V350_X86_VECTORS
    if (VectorPath() >= 1 && CpuHasSsse3()) {
      // Pixels left of the mask mark nothing; then 64 or 16 at a time
      // whose mask bytes all lie in the row.
      x = LONG(std::min<int64_t>(std::max<int64_t>(bounds.left, -int64_t(pdev->leftMargin)), bounds.right));
      // Stops where columns reach maskWidth, so the vector loads and stores stay inside the row.
      const LONG inTo = LONG(std::min<int64_t>(bounds.right, int64_t(pdev->maskWidth) - pdev->leftMargin));
      auto at = [&](LONG from) { return row + (int64_t(pdev->leftMargin) + from); };
      if (x < inTo && WideBytes())
        x += MarkBlackRowAvx512(px.At(x, y), inTo - x, at(x), channelLevels, change, onlyUnmarked);
      // Each vector pass returns the pixels it handled; the rest goes on to the 16-pixel loop and
      // the scalar loop, whose mark checks columns one by one.
      if (x < inTo) x += MarkBlackRow(px.At(x, y), inTo - x, at(x), channelLevels, change, onlyUnmarked);
    }
#endif
#if defined(__SSE2__)
    // Sixteen pixels at a time, marked in order.
    for (; x + 16 <= bounds.right; x += 16)
      for (uint64_t black = BlackPixels16(px.At(x, y), levels); black != 0; black &= black - 1)
        mark(x + LONG(__builtin_ctzll(black) / 3));
#endif
    for (; x < bounds.right; ++x) {
      const BYTE* p = px.At(x, y);
      if (IsBlackPixel(side, p[0], p[1], p[2])) mark(x);
    }
  }
}

bool IsMono(const SURFOBJ* src) { return src && src->iBitmapFormat == BMF_1BPP; }

// Marks every black pixel of the clip after a successful copy, without checking black-object mode,
// overwriting earlier marks.
BOOL HookCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, POINTL* pptlSrc) {
  RenderPdev* pdev = PdevOf(dst);
  auto fn = pdev ? pdev->Unidrv<PFN_DrvCopyBits>(INDEX_DrvCopyBits) : nullptr;
  if (!fn) return FALSE;
  BOOL r = fn(dst, src, pco, pxlo, prclDst, pptlSrc);
  const fm::SideSettings* side = SideOf(dst, pdev);
  Pixels px = PixelsOf(dst);
  if (r && pco && side && px) MarkImagePixels(pdev, side, px, ClipToSurface(px, pco->rclBounds), IsMono(src), false);
  return r;
}

BOOL HookStretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* msk, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
                    POINTL* htOrg, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask, ULONG mode) {
  RenderPdev* pdev = PdevOf(dst);
  auto fn = pdev ? pdev->Unidrv<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt) : nullptr;
  if (!fn) return FALSE;
  BOOL r = fn(dst, src, msk, pco, pxlo, pca, htOrg, prclDst, prclSrc, pptlMask, mode);
  const fm::SideSettings* side = SideOf(dst, pdev);
  Pixels px = PixelsOf(dst);
  // Unlike CopyBits, marks only in black-object mode and takes the destination rectangle when
  // there is no clip.
  if (r && side && BlackObjectMode(side) && px && (pco || prclDst))
    MarkImagePixels(pdev, side, px, ClipToSurface(px, BoundsOf(pco, prclDst)), IsMono(src), false);
  return r;
}

BOOL HookStretchBltROP(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* msk, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
                       POINTL* htOrg, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask, ULONG mode, BRUSHOBJ* pbo,
                       ROP4 rop4) {
  RenderPdev* pdev = PdevOf(dst);
  auto fn = pdev ? pdev->Unidrv<PFN_DrvStretchBltROP>(INDEX_DrvStretchBltROP) : nullptr;
  if (!fn) return FALSE;
  auto pass = [&] { return fn(dst, src, msk, pco, pxlo, pca, htOrg, prclDst, prclSrc, pptlMask, mode, pbo, rop4); };
  const fm::SideSettings* side = SideOf(dst, pdev);
  Pixels px = PixelsOf(dst);
  BYTE rop = BYTE(rop4 >> 8);
  // Only colour sources with SRCCOPY or SRCINVERT are traced.
  if (!side || !BlackObjectMode(side) || !px || IsMono(src) || (!pco && !prclDst) ||
      (rop != ROP_SRCCOPY && rop != ROP_SRCINVERT))
    return pass();
  RECTL bounds = ClipToSurface(px, BoundsOf(pco, prclDst));
  PixelValues& before = pdev->before;
  // Only SRCINVERT reads the snapshot; a failed one leaves the call unmarked.
  if (rop == ROP_SRCINVERT && !Snapshot(px, bounds, &before)) return pass();
  BOOL r = pass();
  if (!r) return r;
  Marker marker(pdev, side, Kind::ColourImage, rop == ROP_SRCCOPY);
  size_t i = 0;
  for (LONG y = bounds.top; y < bounds.bottom; ++y) {
    for (LONG x = bounds.left; x < bounds.right; ++x, ++i) {
      const BYTE* p = px.At(x, y);
      if (!IsBlackPixel(side, p[0], p[1], p[2])) continue;
      if (rop == ROP_SRCCOPY) {
        marker.Mark(x, y);
      } else if (before[i] == 0xFFFFFF) {
        BYTE* a = marker.At(x, y);
        if (a && *a == kNoObject) marker.Mark(x, y);
      }
    }
  }
  return r;
}

BOOL HookTransparentBlt(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, RECTL* prclSrc,
                        ULONG transparent, ULONG reserved) {
  RenderPdev* pdev = PdevOf(dst);
  auto fn = pdev ? pdev->Unidrv<PFN_DrvTransparentBlt>(INDEX_DrvTransparentBlt) : nullptr;
  if (!fn) return FALSE;
  BOOL r = fn(dst, src, pco, pxlo, prclDst, prclSrc, transparent, reserved);
  const fm::SideSettings* side = SideOf(dst, pdev);
  Pixels px = PixelsOf(dst);
  // onlyUnmarked: a transparent copy fills unmarked bytes and leaves existing marks alone.
  if (r && pco && side && px) MarkImagePixels(pdev, side, px, ClipToSurface(px, pco->rclBounds), IsMono(src), true);
  return r;
}

// Records the pixels of the bounds that have a mask position; after a
// successful call marks each changed pixel that is black as a figure.
template <typename Call>
BOOL MarkChangedFigures(RenderPdev* pdev, const fm::SideSettings* side, const Pixels& px, const RECTL& bounds,
                        Call call) {
  PixelValues& before = pdev->before;
  // Without a snapshot the call runs without marking.
  if (!Snapshot(px, bounds, &before)) return call();
  BOOL r = call();
  if (!r) return r;
  Marker marker(pdev, side, Kind::Figure);
  size_t i = 0;
  for (LONG y = bounds.top; y < bounds.bottom; ++y) {
    for (LONG x = bounds.left; x < bounds.right; ++x, ++i) {
      // Pixels without a mask byte, or whose value did not change, are skipped: a pixel black
      // before and after stays unmarked.
      if (!marker.At(x, y) || px.Value(x, y) == before[i]) continue;
      const BYTE* p = px.At(x, y);
      if (IsBlackPixel(side, p[0], p[1], p[2])) marker.Mark(x, y);
    }
  }
  return r;
}

BOOL HookStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* org,
                    LINEATTRS* pla, MIX mix) {
  RenderPdev* pdev = PdevOf(pso);
  auto fn = pdev ? pdev->Unidrv<PFN_DrvStrokePath>(INDEX_DrvStrokePath) : nullptr;
  if (!fn) return FALSE;
  auto pass = [&] { return fn(pso, ppo, pco, pxo, pbo, org, pla, mix); };
  const fm::SideSettings* side = SideOf(pso, pdev);
  Pixels px = PixelsOf(pso);
  // Tracing needs the clip, transform and brush origin; no black-object check applies here.
  if (!pco || !pxo || !org || !side || !px) return pass();
  BOOL r = MarkChangedFigures(pdev, side, px, ClipToSurface(px, pco->rclBounds), pass);
  return r ? r : pass();
}

BOOL HookStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* stroke, LINEATTRS* pla,
                           BRUSHOBJ* fill, POINTL* org, MIX mix, FLONG options) {
  RenderPdev* pdev = PdevOf(pso);
  auto fn = pdev ? pdev->Unidrv<PFN_DrvStrokeAndFillPath>(INDEX_DrvStrokeAndFillPath) : nullptr;
  if (!fn) return FALSE;
  auto pass = [&](BRUSHOBJ* s, BRUSHOBJ* f) { return fn(pso, ppo, pco, pxo, s, pla, f, org, mix, options); };
  const fm::SideSettings* side = SideOf(pso, pdev);
  Pixels px = PixelsOf(pso);
  if (!side || !BlackObjectMode(side) || !pco || !px || !Solid(stroke) || !Solid(fill)) return pass(stroke, fill);
  RECTL bounds = ClipToSurface(px, pco->rclBounds);
  ULONG s = stroke->iSolidColor, f = fill->iSolidColor;
  bool sBlack = IsBlackColour(side, s), fBlack = IsBlackColour(side, f);
  // Case 1: both brushes black. Case 2: one brush is exactly 0 and the other is not black, e.g.
  // stroke 0 with a white fill. Case 3, anything else, is traced by comparing pixel values.
  int kase = (sBlack && fBlack) ? 1 : ((s == 0 && !fBlack) || (f == 0 && !sBlack)) ? 2 : 3;
  if (kase == 3) return MarkChangedFigures(pdev, side, px, bounds, [&] { return pass(stroke, fill); });
  // The brush not swapped for the key in case 2; passing it as extra keeps its colour out of the
  // key.
  ULONG other = s == 0 ? f : s;
  bool drawn = false;
  Marker marker(pdev, side, Kind::Figure);
  BOOL r = KeyColourDraw(
      pdev, px, bounds, kase == 1 || s == 0 ? stroke : fill, 0x202020, kase == 2 ? &other : nullptr,
      [&](BRUSHOBJ* key, ULONG keyColour) {
        // Both brushes take the same key, so stroke and fill are found as one set of pixels.
        if (kase == 1) {
          if (!fill->pvRbrush) BRUSHOBJ_pvGetRbrush(fill);
          BRUSHOBJ fillKey = *fill;
          fillKey.iSolidColor = keyColour;
          return pass(key, &fillKey);
        }
        return s == 0 ? pass(key, fill) : pass(stroke, key);
      },
      [&](LONG x, LONG y, BOOL ok) {
        if (ok) marker.Mark(x, y);
        // Painted pixels are set to 0, the keyed brush's colour in case 2.
        SetPixel(px, x, y, 0);
      },
      &drawn);
  return drawn ? r : pass(stroke, fill);
}

// Pairs an entry-point index with the hook, cast to the engine's generic function type.
template <typename F>
DRVFN Entry(ULONG index, F fn) {
  return DRVFN{index, reinterpret_cast<PFN>(fn)};
}

}  // namespace

const DRVFN kDdiHookTable[23] = {
    Entry(INDEX_DrvAlphaBlend, &HookAlphaBlend),
    Entry(INDEX_DrvBitBlt, &HookBitBlt),
    Entry(INDEX_DrvCopyBits, &HookCopyBits),
    Entry(INDEX_DrvFillPath, &HookFillPath),
    Entry(INDEX_DrvGetGlyphMode, &HookGetGlyphMode),
    Entry(INDEX_DrvLineTo, &HookLineTo),
    Entry(INDEX_DrvQueryFontData, &HookQueryFontData),
    Entry(INDEX_DrvRealizeBrush, &HookRealizeBrush),
    Entry(INDEX_DrvStretchBlt, &HookStretchBlt),
    Entry(INDEX_DrvStretchBltROP, &HookStretchBltROP),
    Entry(INDEX_DrvStrokeAndFillPath, &HookStrokeAndFillPath),
    Entry(INDEX_DrvStrokePath, &HookStrokePath),
    Entry(INDEX_DrvTextOut, &HookTextOut),
    Entry(INDEX_DrvTransparentBlt, &HookTransparentBlt),
    Entry(INDEX_DrvStartDoc, &HookStartDoc),
    Entry(INDEX_DrvEndDoc, &HookEndDoc),
    Entry(INDEX_DrvStartPage, &HookStartPage),
    Entry(INDEX_DrvSendPage, &HookSendPage),
    Entry(INDEX_DrvStartBanding, &HookStartBanding),
    Entry(INDEX_DrvNextBand, &HookNextBand),
    Entry(INDEX_DrvIcmCreateColorTransform, &HookIcmCreateColorTransform),
    Entry(INDEX_DrvIcmDeleteColorTransform, &HookIcmDeleteColorTransform),
    Entry(INDEX_DrvQueryDeviceSupport, &HookQueryDeviceSupport),
};

// A linear scan of every table entry, so the table's order does not matter here.
bool IsHookedIndex(ULONG index) {
  for (const DRVFN& e : kDdiHookTable)
    if (e.iFunc == index) return true;
  return false;
}

// Only a 24-bit surface with bits, a scan start and positive size is usable; anything else gives
// the default Pixels, which callers test with !px.
Pixels PixelsOf(SURFOBJ* pso) {
  Pixels px;
  if (!pso || pso->iBitmapFormat != BMF_24BPP || !pso->pvBits || !pso->pvScan0 || pso->sizlBitmap.cx <= 0 ||
      pso->sizlBitmap.cy <= 0)
    return px;
  px.scan0 = static_cast<BYTE*>(pso->pvScan0);
  px.delta = pso->lDelta;
  px.width = pso->sizlBitmap.cx;
  px.height = pso->sizlBitmap.cy;
  return px;
}

namespace {

#if V350_X86_VECTORS
// The values of 16 n BGR pixels, 16 at a time: each 12 bytes spread into
// four 32-bit lanes.
__attribute__((target("ssse3"))) void PixelValues16(const BYTE* p, size_t groups, ULONG* v) {
  // Bytes 0 to 2 of each pixel land in the low three bytes of a 32-bit lane and the fourth byte is
  // zero, matching the scalar value b | g << 8 | r << 16.
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  for (size_t g = 0; g < groups; ++g, p += 48, v += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v), _mm_shuffle_epi8(a, spread));
    // Pixels 4 to 7 start at byte 12 of the 48; alignr joins a and b from there.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + 4), _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread));
    // Pixels 8 to 11 start at byte 24, byte 8 of b.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + 8), _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread));
    // Pixels 12 to 15 are the last 12 bytes of c.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + 12), _mm_shuffle_epi8(_mm_srli_si128(c, 4), spread));
  }
}
#endif

#if V350_X86_VECTORS
// PixelsOfValue on n <= 64 pixels.
__attribute__((target("avx512bw,bmi2"))) uint64_t PixelsOfValueAvx512(const BYTE* p, LONG n, ULONG value) {
  __m512i pattern[3];
  Pattern192(BYTE(value), BYTE(value >> 8), BYTE(value >> 16), pattern);
  // Up to 192 bytes; for n 30 the three registers hold 64, 26 and 0 bytes.
  const size_t bytes = 3 * size_t(n);
  uint64_t same[3];
  for (size_t k = 0; k < 3; ++k) {
    const size_t have = bytes > 64 * k ? std::min<size_t>(bytes - 64 * k, 64) : 0;
    // Masked loads read no byte past the n pixels, and masked compares leave the bits beyond them
    // 0.
    const __mmask64 in = have == 64 ? ~__mmask64(0) : (__mmask64(1) << have) - 1;
    same[k] = _mm512_mask_cmpeq_epi8_mask(in, _mm512_maskz_loadu_epi8(in, p + 64 * k), pattern[k]);
  }
  return WholePixels64(same);
}
#endif

}  // namespace

bool Snapshot(const Pixels& px, const RECTL& r, PixelValues* out) {
  try {
    // A failed allocation reports false; values are stored row by row, one per pixel of r.
    out->resize(Area(r));
  } catch (...) {
    return false;
  }
  ULONG* v = out->data();
  for (LONG y = r.top; y < r.bottom; ++y) {
    const BYTE* p = px.At(r.left, y);
    LONG x = r.left;
#if V350_X86_VECTORS
    if (VectorPath() >= 1 && CpuHasSsse3()) {
      // Whole groups of 16 go through the vector path; a 37-pixel row does 32 there and 5 in the
      // loop below.
      const size_t groups = size_t(r.right - r.left) / 16;
      PixelValues16(p, groups, v);
      p += groups * 48, v += groups * 16, x += LONG(groups * 16);
    }
#endif
    for (; x < r.right; ++x, p += 3) *v++ = (ULONG(p[2]) << 16) | (ULONG(p[1]) << 8) | p[0];
  }
  return true;
}

uint64_t PixelsOfValue(const BYTE* p, LONG n, ULONG value) {
#if V350_X86_VECTORS
  // The AVX-512 path handles up to 64 pixels in one call.
  if (n > 0 && n <= 64 && WideBytes()) return PixelsOfValueAvx512(p, n, value);
#endif
  const BYTE b = BYTE(value), g = BYTE(value >> 8), red = BYTE(value >> 16);
  uint64_t hits = 0;
  LONG i = 0;
#if defined(__SSE2__)
  BYTE pattern[48];
  for (int k = 0; k < 48; k += 3) pattern[k] = b, pattern[k + 1] = g, pattern[k + 2] = red;
  __m128i v[3];
  for (int k = 0; k < 3; ++k) v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + 16 * k));
  for (; i + 16 <= n; i += 16) {
    const BYTE* q = p + 3 * size_t(i);
    uint64_t same = 0;
    for (int k = 0; k < 3; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * k));
      same |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, v[k])))) << (16 * k);
    }
    // Keeps bit 3j where pixel j's three bytes all match.
    same &= (same >> 1) & (same >> 2) & 0x249249249249ull;
    // Bit 3j stands for pixel j.
    for (; same; same &= same - 1) hits |= uint64_t(1) << (i + LONG(__builtin_ctzll(same)) / 3);
  }
#endif
  for (; i < n; ++i) {
    const BYTE* q = p + 3 * size_t(i);
    // Bit i stands for pixel i.
    if (q[0] == b && q[1] == g && q[2] == red) hits |= uint64_t(1) << i;
  }
  return hits;
}

RECTL ClipToSurface(const Pixels& px, const RECTL& r) {
  RECTL out = Intersect(r, RECTL{0, 0, px.width, px.height});
  // No overlap gives the all-zero rectangle, so loops over it do nothing.
  if (Empty(out)) out = RECTL{0, 0, 0, 0};
  return out;
}

// Needs a black ribbon in use and BlackMode other than 1.
bool BlackObjectMode(const fm::SideSettings* side) { return side->UseBlackRibbon != 0 && side->BlackMode != 1; }

bool IsBlackPixel(const fm::SideSettings* side, BYTE b, BYTE g, BYTE r) {
  // A channel passes at or below its level; a negative level lets none pass.
  return r <= side->BlackLevel[2] && g <= side->BlackLevel[1] && b <= side->BlackLevel[0];
}

bool IsBlackColour(const fm::SideSettings* side, ULONG colour) {
  // 0 is black whatever the levels; values above 24 bits never are.
  if (colour == 0) return true;
  if (colour > 0xFFFFFF) return false;
  return IsBlackPixel(side, BYTE(colour), BYTE(colour >> 8), BYTE(colour >> 16));
}

MarkChange MarkChangeOf(const fm::SideSettings* side, Kind kind, bool orFirst) {
  MarkChange c;
  // orFirst sets the high nibble before the keep mask is applied.
  c.set = orFirst ? 0xF0 : 0;
  c.bit = BYTE(kind);
  SHORT option = 0;
  switch (kind) {
    case Kind::Text: option = side->BlackText; break;
    case Kind::MonoImage: option = side->BlackInMonoImage; break;
    case Kind::Figure: option = side->BlackFigure; break;
    case Kind::ColourImage: option = side->BlackInColorImage; break;
  }
  // With the kind's option at 1, keep clears the kind's bit shifted into the high nibble, e.g. bit
  // 0x01 gives keep 0xEF; colour images use 0x77 instead.
  if (option == 1) c.keep = kind == Kind::ColourImage ? 0x77 : BYTE(~(c.bit << 4));
  return c;
}

void MarkPixel(RenderPdev* pdev, const fm::SideSettings* side, LONG x, LONG y, Kind kind, bool orFirst) {
  // Pixels without a mask byte are ignored.
  BYTE* a = MaskAt(pdev, x, y);
  if (a) *a = MarkChangeOf(side, kind, orFirst).Apply(*a);
}

namespace {

#if V350_X86_VECTORS
// The values of [start, start + 64) among the first n (a multiple of 8)
// values, as FindKeyColour's word: bit v - start for value v.
__attribute__((target("avx2"))) uint64_t LowValuesAvx2(const ULONG* values, size_t n, ULONG start) {
  // Values are masked to 24 bits and widened to 64 bits so start can be subtracted per lane.
  const __m256i low = _mm256_set1_epi64x(0xFFFFFF), base = _mm256_set1_epi64x(start), one = _mm256_set1_epi64x(1);
  __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
  // A value below start gives a count past 63, which shifts the bit out.
  for (size_t i = 0; i < n; i += 8) {
    const __m256i x = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i)));
    const __m256i y = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i + 4)));
    // A shift count of 64 or more gives 0, so only values in start..start+63 set a bit.
    a = _mm256_or_si256(a, _mm256_sllv_epi64(one, _mm256_sub_epi64(_mm256_and_si256(x, low), base)));
    b = _mm256_or_si256(b, _mm256_sllv_epi64(one, _mm256_sub_epi64(_mm256_and_si256(y, low), base)));
  }
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_or_si256(a, b));
  return lanes[0] | lanes[1] | lanes[2] | lanes[3];
}
#endif

}  // namespace

ULONG FindKeyColour(const ULONG* values, size_t count, ULONG start) {
  // Most often a value of the first 64 is absent: one pass with a word.
  uint64_t first = 0;
  size_t i = 0;
#if V350_X86_VECTORS
  if (CpuHasAvx2()) {
    // The AVX2 pass takes a multiple of 8 values; the scalar loop finishes the rest.
    i = count & ~size_t(7);
    first = LowValuesAvx2(values, i, start);
  }
#endif
  for (; i < count; ++i) {
    // Unsigned subtraction turns values below start into large numbers, which fall outside 0..63.
    const ULONG v = (values[i] & 0xFFFFFF) - start;
    first |= v < 64 ? uint64_t(1) << v : 0;
  }
  // Lowest zero bit: with start 0x202020 and values 0x202020 and 0x202021 present, the key is
  // 0x202022.
  if (~first) return start + ULONG(__builtin_ctzll(~first));
  // The key lies within start..start+count: mark the values found there.
  size_t span = count + 1;
  std::vector<uint64_t> seen;
  try {
    seen.assign((span + 63) / 64, 0);
  } catch (...) {
    return start;
  }
  for (size_t i = 0; i < count; ++i) {
    ULONG v = values[i] & 0xFFFFFF;
    // Values outside the span are ignored; they cannot occupy the free slot.
    if (v >= start && v - start < span) seen[(v - start) >> 6] |= uint64_t(1) << ((v - start) & 63);
  }
  for (size_t w = 0; w < seen.size(); ++w)
    if (~seen[w]) return start + ULONG(w * 64 + size_t(__builtin_ctzll(~seen[w])));
  return start + ULONG(span);
}

}  // namespace render
