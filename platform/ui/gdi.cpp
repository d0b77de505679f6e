/*
 * Keeps text and background colours and the background mode on the device context, and hands out
 * brushes. The setters return the previous value, or 0xFFFFFFFF for a null context. Stock and
 * system-colour brushes are static objects that DeleteObject refuses; only brushes made by
 * CreateSolidBrush are deleted.
 */
#include "platform/ui/gdi.h"

#include "platform/ui/raster.h"

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  if (!dc) return 0xFFFFFFFFu;
  COLORREF old = dc->textColour;
  dc->textColour = colour;
  return old;
}
COLORREF GetTextColor(HDC dc) { return dc ? dc->textColour : 0; }
COLORREF SetBkColor(HDC dc, COLORREF colour) {
  if (!dc) return 0xFFFFFFFFu;
  COLORREF old = dc->bkColour;
  dc->bkColour = colour;
  return old;
}
COLORREF GetBkColor(HDC dc) { return dc ? dc->bkColour : 0; }
int SetBkMode(HDC dc, int mode) {
  // Any mode other than TRANSPARENT or OPAQUE is refused and 0 returned.
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int old = dc->bkMode;
  dc->bkMode = mode;
  return old;
}
int GetBkMode(HDC dc) { return dc ? dc->bkMode : 0; }

namespace {
HBRUSH__ g_white{0xFFFFFF};
HBRUSH__ g_black{0x000000};
// Filled lazily: each call to GetSysColorBrush sets its slot's colour from the table.
HBRUSH__ g_sysBrushes[32];
constexpr DWORD kSysColours[32] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
    0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969,
    0xE3E3E3, 0x000000, 0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xD77800, 0xF0F0F0, 0x000000};
}  // namespace

HBRUSH CreateSolidBrush(COLORREF colour) { return new HBRUSH__{colour}; }

BOOL DeleteObject(void* object) {
  // Bitmaps go to the raster code; anything else is treated as a brush.
  if (plat::ui::IsBitmap(object)) return plat::ui::DeleteRasterObject(object) ? TRUE : FALSE;
  auto* brush = static_cast<HBRUSH__*>(object);
  if (!brush || brush == &g_white || brush == &g_black || (brush >= g_sysBrushes && brush < g_sysBrushes + 32)) return FALSE;
  delete brush;
  return TRUE;
}

void* GetStockObject(int which) {
  if (which == BLACK_BRUSH) return &g_black;
  return which == WHITE_BRUSH ? &g_white : nullptr;
}

DWORD GetSysColor(int index) { return index >= 0 && index < 32 ? kSysColours[index] : 0; }

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= 32) return nullptr;
  g_sysBrushes[index].colour = kSysColours[index];
  return &g_sysBrushes[index];
}
