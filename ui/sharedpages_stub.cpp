// Placeholders for the shared windows until their code is in: they draw
// nothing, return 0 and start nothing.
#include "ui/sharedpages.h"

namespace ui {

INT SamplePreview(HWND, HDC, const PreviewAdjustment*, WORD, const DRAWITEMSTRUCT*, const PreviewGamma*) { return 0; }
INT_PTR ProtectedAreaDialog(HWND, UINT, WPARAM, LPARAM) { return 0; }

}  // namespace ui
