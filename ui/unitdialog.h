// The "Unit Setting" dialog: the display unit of card sizes and areas.
#pragma once
#include "ui/settings.h"
#include "ui/sharedpages.h"

namespace ui {

// Template 1131; lParam is a PageDialogRecord*. Ends with 1 after OK (the
// changed byte set), 0 after Cancel.
INT_PTR UnitSettingDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace ui
