// Placeholders for the shared windows until their code is in: they draw
// nothing, return 0 and start nothing.
#include "ui/sharedpages.h"

namespace ui {

// The dialogs end at once with 0, as after Cancel.
static INT_PTR EndAtOnce(HWND dialog, UINT message) {
  if (message == WM_INITDIALOG) EndDialog(dialog, 0);
  return 0;
}
INT_PTR BlackSettingDialog(HWND dialog, UINT message, WPARAM, LPARAM) { return EndAtOnce(dialog, message); }

}  // namespace ui
