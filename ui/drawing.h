// Bitmap drawing the pages share. Kept apart from the printing core's
// headers, whose bitmap types clash with the raster ones.
#pragma once
#include "platform/ui/ownerdraw.h"
#include "platform/ui/winuser.h"

struct HBITMAP__;
using HBITMAP = HBITMAP__*;

namespace ui {

// Draws `bitmap` stretched into `target` with pure red as the transparent
// colour (the colour key is fixed; `key` is not read). TRUE, also when no
// memory DC can be had (nothing is drawn then).
BOOL DrawTransparentBitmap(HDC dc, HBITMAP bitmap, const RECT* target, COLORREF key);
// Draws bitmap `id` of `module` at its own size, centred in `box`, through
// DrawTransparentBitmap. False when the bitmap cannot be loaded.
bool DrawLibraryBitmapCentred(HDC dc, HINSTANCE module, WORD id, const RECT& box);

}  // namespace ui
