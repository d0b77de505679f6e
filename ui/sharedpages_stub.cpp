// Placeholders for the shared windows until their code is in: they draw
// nothing, return 0 and start nothing.
#include "ui/sharedpages.h"

namespace ui {

INT SamplePreview(HWND, HDC, const PreviewAdjustment*, WORD, const DRAWITEMSTRUCT*, const PreviewGamma*) { return 0; }
// The dialogs end at once with 0, as after Cancel.
static INT_PTR EndAtOnce(HWND dialog, UINT message) {
  if (message == WM_INITDIALOG) EndDialog(dialog, 0);
  return 0;
}
INT_PTR ProtectedAreaDialog(HWND dialog, UINT message, WPARAM, LPARAM) { return EndAtOnce(dialog, message); }
INT_PTR BlackSettingDialog(HWND dialog, UINT message, WPARAM, LPARAM) { return EndAtOnce(dialog, message); }
INT_PTR GammaAdjustDialog(HWND dialog, UINT message, WPARAM, LPARAM) { return EndAtOnce(dialog, message); }

}  // namespace ui
