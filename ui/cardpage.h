// The "Card & Ribbon" page of the document sheet.
#pragma once
#include "platform/ui/winuser.h"
#include "platform/types.h"

namespace ui {

INT_PTR CardRibbonPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The name of ribbon code `code`, or nullptr for a code without one.
const WCHAR* RibbonName(INT code);
// A resolution as a pixel conversion may use it: 600 for 0 or less.
inline INT UsableResolution(INT dpi) { return dpi > 0 ? dpi : 600; }

}  // namespace ui
