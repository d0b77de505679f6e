// The card-size dialog: creates or edits the card's spooler form.
#pragma once
#include "drivercommon/publicsettings.h"
#include "ui/settings.h"
#include "ui/sharedpages.h"

namespace ui {

// Template 1182; lParam is a PageDialogRecord* whose flags are 1 create or
// 2 edit; a successful OK sets 4 and ends with IDOK, Cancel ends with 0.
INT_PTR CardSizeDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Adds or changes the form of the calling thread's dialog and selects it in
// the sheet's DEVMODE. S_OK; E_NOTIMPL for a name that exists; E_ABORT
// without a printer or for a size outside its extents; E_FAIL otherwise.
HRESULT ApplyCardForm(PageDialogRecord* record);
// The edit's typing in thousandths of a millimetre: 1 with *out taken (the
// upper bound when above it, then shown), 0 for an empty edit or a text
// that is no number in the unit (the edit then shows `current`).
INT ParseUnitValue(HWND dialog, int editId, INT resolution, INT current, INT* out, INT upper);
// FormNameToPaperIndex for a name read over at most `limit` characters.
INT LookUpForm(HANDLE printer, const WCHAR* name, size_t limit, dc::FormRecord* out);
// A decimal text in thousandths ("1.5" 1500); saturates instead of
// overflowing.
INT ParseThousandths(const WCHAR* text);

}  // namespace ui
