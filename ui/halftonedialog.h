// The "Halftone Setting" dialog of a side printed in monochrome.
#pragma once
#include "platform/ui/winuser.h"

namespace ui {

// Template 1180; lParam is the black settings dialog's BlackWorkingCopy*,
// whose HalftoneMethod follows the list at once. Ends with 1 after OK, 0
// after Cancel.
INT_PTR HalftoneDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace ui
