// The Maintenance page of the document sheet with its test print and
// "Priner Information" sheet, and the Utility page of the device sheet.
#pragma once
#include "platform/ui/winuser.h"
#include "ui/sharedpages.h"

namespace ui {

INT_PTR MaintenancePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// Template 1134; lParam is a PageDialogRecord*. Sends the checked test card
// command as a RAW job "Print Test". Ends with 1 after OK, 0 after Cancel.
INT_PTR PrintTestDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The modal "Priner Information" sheet with its one page. 0 when the
// resource library has no template 1157, else 1 after it closed.
INT PrinterInformationSheet(HWND owner, PageDialogRecord* record);
// Template 1157: the resolution and the printable areas.
INT_PTR SystemInfoPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR UtilityPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// True when the file at `path` is a regular file that opens as an ICC
// profile of the RGB colour space that a transform from sRGB can print to.
bool IsRgbProfile(const WCHAR* path);

}  // namespace ui
