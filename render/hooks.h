// The 23 DDI hooks the plug-in hands Unidrv, and the black-object marking
// helpers they share with the text capture and the renderer.
#pragma once
#include <algorithm>
#include <cstdint>

#include "render/pdev.h"

namespace render {

extern const DRVFN kDdiHookTable[23];
bool IsHookedIndex(ULONG index);

// Object kinds of the attribute byte.
enum class Kind : BYTE { Text = 0x01, MonoImage = 0x02, Figure = 0x04, ColourImage = 0x08 };

// Marks the pixel's attribute byte as kind; orFirst ORs 0xF0 first.
void MarkPixel(RenderPdev* pdev, const fm::SideSettings* side, LONG x, LONG y, Kind kind, bool orFirst = true);
// What MarkPixel does to an attribute byte.
struct MarkChange {
  BYTE set = 0, keep = 0xFF, bit = 0;
  BYTE Apply(BYTE a) const { return BYTE(((a | set) & keep) | bit); }
};
MarkChange MarkChangeOf(const fm::SideSettings* side, Kind kind, bool orFirst);

// Marks pixels as MarkPixel does, with the change worked out once and the
// mask row of the last surface row kept.
class Marker {
 public:
  Marker(RenderPdev* pdev, const fm::SideSettings* side, Kind kind, bool orFirst = true)
      : pdev_(pdev), change_(MarkChangeOf(side, kind, orFirst)) {}
  // The mask byte of a band pixel, as MaskAt gives it.
  BYTE* At(LONG x, LONG y) {
    if (y != y_) {
      y_ = y;
      row_ = MaskRowAt(pdev_, y);
    }
    if (!row_) return MaskAt(pdev_, x, y);
    const int64_t column = int64_t(pdev_->leftMargin) + x;
    return column >= 0 && column < pdev_->maskWidth ? row_ + column : nullptr;
  }
  void Mark(LONG x, LONG y) {
    if (BYTE* a = At(x, y)) *a = change_.Apply(*a);
  }

 private:
  RenderPdev* pdev_;
  MarkChange change_;
  LONG y_ = INT32_MIN;
  BYTE* row_ = nullptr;
};

// A colour counts as black when no channel exceeds its level (BlackLevel
// holds blue, green, red).
bool IsBlackColour(const fm::SideSettings* side, ULONG colour);
bool IsBlackPixel(const fm::SideSettings* side, BYTE b, BYTE g, BYTE r);
bool BlackObjectMode(const fm::SideSettings* side);

// Test support: the widest vector units the marking and pixel scans use
// where the processor has them (2 all, 1 none of AVX-512, 0 the baseline).
int& VectorPath();

// The smallest 24-bit value >= start absent from the values.
ULONG FindKeyColour(const ULONG* values, size_t count, ULONG start);

// Hooks other files implement.
BOOL HookStartDoc(SURFOBJ* pso, WCHAR* docName, DWORD jobId);
BOOL HookStartPage(SURFOBJ* pso);
BOOL HookEndDoc(SURFOBJ* pso, FLONG flags);
BOOL HookTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                 BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

// A 24-bit surface's pixels, or none.
struct Pixels {
  BYTE* scan0 = nullptr;
  LONG delta = 0;
  LONG width = 0;
  LONG height = 0;
  explicit operator bool() const { return scan0 != nullptr; }
  BYTE* At(LONG x, LONG y) const { return scan0 + ptrdiff_t(y) * delta + ptrdiff_t(x) * 3; }
  ULONG Value(LONG x, LONG y) const {
    const BYTE* p = At(x, y);
    return (ULONG(p[2]) << 16) | (ULONG(p[1]) << 8) | p[0];
  }
};
Pixels PixelsOf(SURFOBJ* pso);
// The pixel values of r, row by row, into *out; false when there is no room.
bool Snapshot(const Pixels& px, const RECTL& r, PixelValues* out);
// The pixels among n (at most 64) BGR pixels from p whose value is
// `value`: bit i for pixel i.
uint64_t PixelsOfValue(const BYTE* p, LONG n, ULONG value);
// Calls fn(x, y, pixel) for each pixel of r whose value is `value`, row by
// row from the left.
template <typename Fn>
void ForEachOfValue(const Pixels& px, const RECTL& r, ULONG value, Fn fn) {
  if (value > 0xFFFFFF) return;
  for (LONG y = r.top; y < r.bottom; ++y) {
    for (LONG x = r.left; x < r.right; x += 64) {
      BYTE* p = px.At(x, y);
      for (uint64_t hits = PixelsOfValue(p, std::min<LONG>(64, r.right - x), value); hits; hits &= hits - 1) {
        const LONG i = LONG(__builtin_ctzll(hits));
        fn(x + i, y, p + 3 * i);
      }
    }
  }
}
// The rectangle limited to the surface; empty (right <= left) when none.
RECTL ClipToSurface(const Pixels& px, const RECTL& r);

}  // namespace render
