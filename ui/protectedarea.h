// The protected-area dialog (ProtectedAreaDialog itself is declared in
// ui/sharedpages.h) and its preview, which the I layer page shares.
#pragma once
#include "platform/ui/winuser.h"

namespace ui {

// The dialog's template and controls.
enum : int {
  kProtectTemplate = 1184,
  kProtectEntireSide = 1527,
  kProtectBlockArea = 1528,
  kProtectArea = 1521,
  kProtectPath = 1530,
  kProtectBrowse = 1529,
  kProtectClear = 1531,
  kProtectPreview = 1502,
  kProtectOk = 1498,
  kProtectCancel = 1499,
};

// The preview pictures of the areas.
enum : WORD {
  kMagneticStripePicture = 1231,
  kBlankCardPicture = 1232,
  kChipPicture = 1233,
  kChipTurnedPicture = 1234,
};

// The picture of a side's protection fitted into `box`: the blank card for
// mode 0, else the area's picture, for area 3 the user's bitmap (the blank
// card when it does not load).
void DrawProtectPicture(HDC dc, const RECT& box, SHORT mode, SHORT area, const WCHAR* path);

}  // namespace ui
