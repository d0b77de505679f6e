// The "Priner Information" sheet (so spelled) and its one page, "System
// Information": the printer resolution and the printable areas in dots.
#include <string>

#include "drivercommon/publicsettings.h"
#include "platform/resources.h"
#include "platform/ui/prsht.h"
#include "ui/maintenance.h"
#include "ui/module.h"
#include "ui/settings.h"

namespace ui {

namespace {

// Dialog template id used both to check that the resource module has the page and to build the
// page; without it the sheet is not shown.
constexpr WORD kTemplate = 1157;

struct Text {
  int id;
  const WCHAR* text;
};
// Each entry sets one static label by control id at init; the direction and kind labels appear
// twice under different ids, one per column.
constexpr Text kTexts[] = {
    {1473, u"Printer Resolution(DPI):"}, {1095, u"Max Printable Area(dot)"}, {1103, u"Min Printable Area(dot)"},
    {1479, u"Horizontal Direction"},     {1483, u"Horizontal Direction"},    {1001, u"Vertical Direction"},
    {1484, u"Vertical Direction"},       {1480, u"Graphics"},                {1485, u"Graphics"},
    {1481, u"Text"},                     {1486, u"Text"},
};

}  // namespace

// Acts only on WM_INITDIALOG and returns FALSE for every other message. At init lParam is the
// PROPSHEETPAGEW the sheet passes, whose own lParam carries the PageDialogRecord.
INT_PTR SystemInfoPage(HWND page, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_INITDIALOG) return FALSE;
  for (const Text& t : kTexts) SetDlgItemTextW(page, t.id, t.text);
  // The resolution field shows 600 whatever the settings hold.
  SetDlgItemInt(page, 1071, 600, FALSE);
  const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
  const auto* record = sheetPage ? reinterpret_cast<const PageDialogRecord*>(sheetPage->lParam) : nullptr;
  // Zero-initialised so that a missing page, record, context or private devmode shows zeros
  // instead of reading through null.
  dc::PrintableArea area{};
  if (record && record->ctx && record->ctx->privateDM)
    dc::GetPrintableArea(record->ctx->privateDM, record->ctx->privateDM->PaperSize, 2, &area);
  // The max and the min pairs both show the same width and height.
  SetDlgItemInt(page, 1097, UINT(area.Width), TRUE);
  SetDlgItemInt(page, 1098, UINT(area.Height), TRUE);
  SetDlgItemInt(page, 1099, UINT(area.Width), TRUE);
  SetDlgItemInt(page, 1100, UINT(area.Height), TRUE);
  for (int id : {1104, 1105, 1106, 1107}) SetDlgItemInt(page, id, 0, FALSE);
  return TRUE;
}

INT PrinterInformationSheet(HWND owner, PageDialogRecord* record) {
  HMODULE library = Module().resources;
  // Returns 0 without showing anything when there is no resource module or no template; otherwise
  // returns 1 once the modal sheet closes, whichever button closed it.
  if (!library || !FindResourceW(library, MAKEINTRESOURCEW(kTemplate), RT_DIALOG)) return 0;
  PROPSHEETPAGEW page{};
  page.dwSize = sizeof page;
  page.dwFlags = PSP_USETITLE;
  page.hInstance = library;
  page.pszTemplate = MAKEINTRESOURCEW(kTemplate);
  page.pszTitle = u"System Information";
  page.pfnDlgProc = SystemInfoPage;
  page.lParam = LPARAM(record);
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_NOCONTEXTHELP;
  header.hwndParent = owner;
  header.pszCaption = u"Priner Information";
  header.nPages = 1;
  header.ppsp = &page;
  // Lives for the whole PropertySheetW call, since it is destroyed only at the end of the scope.
  PageActivation activation;
  PropertySheetW(&header);
  return 1;
}

}  // namespace ui
