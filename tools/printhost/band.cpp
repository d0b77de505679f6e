/*
 * Whitens a band before it is drawn, keeping only pixels the band's first object will overwrite.
 * CopiesOverItsRectangle accepts an image object only when its picture is a non-empty 24- or 1-bit
 * picture and the call copies outright; WhitenBand then fills everything outside the kept
 * rectangle with 0xFF.
 */
#include "tools/printhost/band.h"

#include <algorithm>
#include <cstring>

namespace plat::unidrv {

bool CopiesOverItsRectangle(const PageObject& o, const Picture& p) {
  if (o.type != PageObject::Type::Image || p.width <= 0 || p.height <= 0 || (p.bits != 24 && p.bits != 1))
    return false;
  // A negative rop means none was given, and the drawing code then uses SRCCOPY.
  const bool copies = o.rop < 0 || o.rop == ROP_SRCCOPY;
  switch (o.call) {
    case DrawCall::Default:
    case DrawCall::StretchBlt:
    case DrawCall::CopyBits: return true;
    case DrawCall::BitBlt:
    case DrawCall::StretchBltROP: return copies;
    default: return false;
  }
}

void WhitenBand(BYTE* band, size_t stride, LONG width, LONG rows, const RECTL& kept) {
  if (rows <= 0) return;
  // Clamping keeps every memset inside the band; a rectangle wholly off the band collapses to
  // empty and the band is whitened whole.
  const LONG left = std::clamp<LONG>(kept.left, 0, width), right = std::clamp<LONG>(kept.right, 0, width);
  const LONG top = std::clamp<LONG>(kept.top, 0, rows), bottom = std::clamp<LONG>(kept.bottom, 0, rows);
  if (left >= right || top >= bottom) {
    std::memset(band, 0xFF, stride * size_t(rows));
    return;
  }
  std::memset(band, 0xFF, stride * size_t(top));
  // Three bytes a pixel: left 2, right 5 keeps bytes 6 to 14 of each row and whitens the rest,
  // padding included.
  const size_t from = size_t(left) * 3, to = size_t(right) * 3;
  for (LONG y = top; y < bottom; ++y) {
    BYTE* row = band + stride * size_t(y);
    std::memset(row, 0xFF, from);
    std::memset(row + to, 0xFF, stride - to);
  }
  std::memset(band + stride * size_t(bottom), 0xFF, stride * size_t(rows - bottom));
}

}  // namespace plat::unidrv
