/*
 * Draws bitmaps with pure red treated as see-through. A black-and-white mask and a copy with the
 * red removed are built pixel by pixel in memory DCs, then ANDed and ORed onto the target.
 * DrawLibraryBitmapCentred loads a resource bitmap, centres it and draws it through that same
 * path.
 */
#include "ui/drawing.h"

#include "platform/ui/raster.h"

namespace ui {

BOOL DrawTransparentBitmap(HDC dc, HBITMAP bitmap, const RECT* target, COLORREF) {
  constexpr COLORREF kKey = RGB(255, 0, 0);
  BITMAP info{};
  if (!dc || !bitmap || !target || !GetObjectW(bitmap, sizeof info, &info)) return TRUE;
  // The height is taken as absolute, since a top-down bitmap reports a negative one.
  const int w = info.bmWidth, h = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
  HDC source = CreateCompatibleDC(dc);
  HDC mask = CreateCompatibleDC(dc);
  HDC copy = CreateCompatibleDC(dc);
  // Every DC already made is deleted before returning, so none is left behind when a later one
  // fails.
  if (!source || !mask || !copy) {
    if (source) DeleteDC(source);
    if (mask) DeleteDC(mask);
    if (copy) DeleteDC(copy);
    return TRUE;
  }
  HBITMAP maskBitmap = CreateCompatibleBitmap(dc, w, h);
  HBITMAP copyBitmap = CreateCompatibleBitmap(dc, w, h);
  HGDIOBJ oldSource = SelectObject(source, bitmap);
  HGDIOBJ oldMask = SelectObject(mask, maskBitmap);
  HGDIOBJ oldCopy = SelectObject(copy, copyBitmap);
  // Mask: white where the bitmap is red, black elsewhere.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) SetPixel(mask, x, y, GetPixel(source, x, y) == kKey ? RGB(255, 255, 255) : 0);
  // The copy with its red pixels blacked out.
  BitBlt(copy, 0, 0, w, h, source, 0, 0, SRCCOPY);
  // Reading the mask instead of the source picks exactly the same pixels, so the copy and the mask
  // agree.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (GetPixel(mask, x, y) != 0) SetPixel(copy, x, y, 0);
  // COLORONCOLOR drops rows and columns when shrinking instead of blending them, so the mask's
  // pixels stay pure black or white.
  const int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
  const int tw = target->right - target->left, th = target->bottom - target->top;
  // AND with the mask keeps the destination where the bitmap was red (white mask) and clears it
  // elsewhere (black mask). OR with the copy then adds the bitmap's colours in the cleared areas,
  // while the copy's blacked-out red adds nothing.
  StretchBlt(dc, target->left, target->top, tw, th, mask, 0, 0, w, h, SRCAND);
  StretchBlt(dc, target->left, target->top, tw, th, copy, 0, 0, w, h, SRCPAINT);
  SetStretchBltMode(dc, oldMode);
  // The original objects are put back before the DCs are deleted, so the bitmaps are no longer
  // selected when they are freed.
  SelectObject(source, oldSource);
  SelectObject(mask, oldMask);
  SelectObject(copy, oldCopy);
  DeleteDC(source);
  DeleteDC(mask);
  DeleteDC(copy);
  plat::ui::DeleteRasterObject(maskBitmap);
  plat::ui::DeleteRasterObject(copyBitmap);
  return TRUE;
}

bool DrawLibraryBitmapCentred(HDC dc, HINSTANCE module, WORD id, const RECT& box) {
  HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(id));
  if (!bitmap) return false;
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  const int w = info.bmWidth, h = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
  // Centres by half the spare room: a 100-wide box and a 40-wide bitmap give x = left + 30. A
  // bitmap larger than the box overhangs both sides equally.
  const int x = box.left + ((box.right - box.left) - w) / 2;
  const int y = box.top + ((box.bottom - box.top) - h) / 2;
  const RECT target{x, y, x + w, y + h};
  DrawTransparentBitmap(dc, bitmap, &target, RGB(255, 0, 0));
  plat::ui::DeleteRasterObject(bitmap);
  return true;
}

}  // namespace ui
