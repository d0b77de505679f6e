/*
 * Runs the Unit Setting dialog, which picks a unit: 0 for inch, 1 for mm, 2 for pixel.
 * WM_INITDIALOG keeps the PageDialogRecord pointer in DWLP_USER and reads "Unit" through
 * GetPrivateField. That unit becomes the working unit, stored in GWLP_USERDATA, and the matching
 * radio button is checked. Radio clicks change only the working unit. OK copies it into
 * privateDM->Unit and sets changed, while Cancel leaves the record untouched.
 */
#include "ui/unitdialog.h"

#include "platform/ui/commctrl.h"
#include "platform/ui/gdi.h"

namespace ui {

namespace {

// These are the control ids of the three unit radio buttons and the group box.
enum : int { kInch = 1139, kMm = 1142, kPixel = 1144, kGroup = 1471 };

// The working unit lives in the dialog's own window data, so that sheets on
// other threads keep theirs.
SHORT WorkingUnit(HWND dialog) { return SHORT(GetWindowLongPtrW(dialog, GWLP_USERDATA)); }
// The SHORT is stored in a LONG_PTR and comes back unchanged through WorkingUnit.
void SetWorkingUnit(HWND dialog, SHORT unit) { SetWindowLongPtrW(dialog, GWLP_USERDATA, unit); }

}  // namespace

INT_PTR UnitSettingDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Before WM_INITDIALOG, DWLP_USER still holds 0, so record is null; OK checks for that.
  auto* record = reinterpret_cast<PageDialogRecord*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      record = reinterpret_cast<PageDialogRecord*>(lParam);
      SHORT unit = 0;
      // With no record, or a failed read, the dialog starts at inch.
      if (!record || FAILED(GetPrivateField(record->ctx, "Unit", &unit, sizeof unit))) unit = 0;
      SetWorkingUnit(dialog, unit);
      SetWindowTextW(dialog, u"Unit Setting");
      SetDlgItemTextW(dialog, kGroup, u"Unit");
      SetDlgItemTextW(dialog, IDOK, u"OK");
      SetDlgItemTextW(dialog, IDCANCEL, u"Cancel");
      // Any unit other than 1 or 2 checks the inch button, but the working unit keeps the value
      // that was read. For example, 5 stays 5 until a radio button is clicked.
      CheckDlgButton(dialog, unit == 1 ? kMm : unit == 2 ? kPixel : kInch, BST_CHECKED);
      return TRUE;
    }
    case WM_CTLCOLORSTATIC:
      // Only the group box gets transparent text in the caption colour; other statics keep the
      // default drawing.
      if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) != kGroup) return FALSE;
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_ACTIVECAPTION));
      return INT_PTR(GetSysColorBrush(COLOR_BTNFACE));
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kInch: SetWorkingUnit(dialog, 0); return TRUE;
        case kMm:
        case kPixel: {
          const SHORT unit = LOWORD(wParam) == kMm ? 1 : 2;
          // Mm and pixel are only taken once their button reports being checked; a click on inch
          // always sets 0.
          if (unit != WorkingUnit(dialog) && IsDlgButtonChecked(dialog, LOWORD(wParam)) == BST_CHECKED)
            SetWorkingUnit(dialog, unit);
          return TRUE;
        }
        case IDOK:
          // Changed is set on every OK that reaches a record, even when the unit is the same.
          // Without privateDM nothing is written, yet the dialog still ends with 1.
          if (record && record->ctx && record->ctx->privateDM) {
            if (record->ctx->privateDM->Unit != WorkingUnit(dialog)) record->ctx->privateDM->Unit = WorkingUnit(dialog);
            record->changed = 1;
          }
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL: EndDialog(dialog, 0); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

}  // namespace ui
