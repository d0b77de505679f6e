/*
 * Puts a print quality drop-down on a property sheet page, built from an in-memory dialog
 * template, and keeps it in step with the dmPrintQuality and dmYResolution fields of a DEVMODE.
 * Record hands the sheet a page whose lParam is the object, and Proc stores that pointer in
 * DWLP_USER on WM_INITDIALOG. Fill then reads the device's resolution pairs into pairs_ and
 * selects one. Choose turns a later selection back into DEVMODE fields through the same pairs_.
 * Combo index k always means pairs_[2k] and pairs_[2k+1], which holds because the list has no
 * CBS_SORT style.
 */
#include "tools/uihost/qualitypage.h"

#include <cstdio>

#include "platform/devcaps.h"
#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/ui.h"

namespace plat::unidrv {
namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
const plat::ui::ControlTemplate kControls[] = {
    {1000, u"Static", u"Print Quality:", 10, 12, 60, 10, kChild | SS_LEFT, 0},
    {kPrintQualityList, u"ComboBox", nullptr, 74, 10, 140, 12, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0},
};
const plat::ui::DialogTemplate kTemplate = {0,  kQualityPageTitle, u"MS Shell Dlg", 8, 0, 0, 230, 40,
                                            WS_CHILD | WS_DISABLED | WS_CAPTION | DS_SETFONT, 0, kControls,
                                            std::size(kControls)};

// What the device reports: {horizontal, vertical} pairs.
std::vector<LONG> QueueResolutions(const std::u16string& printer) {
  const INT count = DeviceCapabilitiesW(printer.c_str(), nullptr, DC_ENUMRESOLUTIONS, nullptr, nullptr);
  // A count below 1 or above 64 gives an empty list, so the page shows an empty drop-down.
  if (count <= 0 || count > 64) return {};
  std::vector<LONG> pairs(size_t(count) * 2);
  // The second call fills the vector in place; if it reports a different count than the first
  // call, the result is discarded.
  if (DeviceCapabilitiesW(printer.c_str(), nullptr, DC_ENUMRESOLUTIONS, reinterpret_cast<WCHAR*>(pairs.data()),
                          nullptr) != count)
    return {};
  return pairs;
}

}  // namespace

std::u16string PrintQualityText(LONG x, LONG y) {
  char text[64];
  std::snprintf(text, sizeof text, "%d x %d dots per inch", int(x), int(y));
  return plat::Utf8ToUtf16(text);
}

PROPSHEETPAGEW QualityPage::Record() {
  PROPSHEETPAGEW p{};
  p.dwSize = sizeof p;
  p.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
  p.pResource = &kTemplate;
  p.pszTitle = kQualityPageTitle;
  p.pfnDlgProc = &QualityPage::Proc;
  p.lParam = LPARAM(this);
  return p;
}

void QualityPage::Fill(HWND page) {
  pairs_ = QueueResolutions(printer_);
  SendDlgItemMessageW(page, kPrintQualityList, CB_RESETCONTENT, 0, 0);
  int current = -1, sameHeight = -1;
  // The i + 1 bound skips a trailing unpaired value.
  for (size_t i = 0; i + 1 < pairs_.size(); i += 2) {
    SendDlgItemMessageW(page, kPrintQualityList, CB_ADDSTRING, 0,
                        LPARAM(PrintQualityText(pairs_[i], pairs_[i + 1]).c_str()));
    // Only entries whose vertical value equals dmYResolution can be selected. For pairs {300,300,
    // 600,600, 1200,600} with dmYResolution 600 and dmPrintQuality 1200, sameHeight becomes 1 and
    // current becomes 2.
    if (pairs_[i + 1] != devmode_->dmYResolution) continue;
    if (sameHeight < 0) sameHeight = int(i / 2);
    if (current < 0 && pairs_[i] == devmode_->dmPrintQuality) current = int(i / 2);
  }
  // With dmPrintQuality 300 in that example, no entry matches both values, so the first entry with
  // the same height, index 1, is selected; if no entry matches the height, nothing is selected.
  if (current < 0) current = sameHeight;
  if (current >= 0) SendDlgItemMessageW(page, kPrintQualityList, CB_SETCURSEL, WPARAM(current), 0);
}

void QualityPage::Choose(HWND page) {
  const LRESULT item = SendDlgItemMessageW(page, kPrintQualityList, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL returns a negative value when nothing is selected; the size test keeps the pair
  // read inside pairs_.
  if (item < 0 || size_t(item) * 2 + 1 >= pairs_.size()) return;
  const SHORT x = SHORT(pairs_[size_t(item) * 2]), y = SHORT(pairs_[size_t(item) * 2 + 1]);
  // Picking the entry that is already stored changes nothing and does not mark the sheet changed.
  if (x == devmode_->dmPrintQuality && y == devmode_->dmYResolution) return;
  devmode_->dmPrintQuality = x;
  devmode_->dmYResolution = y;
  devmode_->dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
  SendMessageW(GetParent(page), PSM_CHANGED, WPARAM(page), 0);
}

INT_PTR QualityPage::Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages that arrive before WM_INITDIALOG find DWLP_USER still zero, which is why self is
  // tested before use.
  auto* self = reinterpret_cast<QualityPage*>(GetWindowLongPtrW(page, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      const auto* record = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
      self = record ? reinterpret_cast<QualityPage*>(record->lParam) : nullptr;
      SetWindowLongPtrW(page, DWLP_USER, LONG_PTR(self));
      if (self) self->Fill(page);
      return TRUE;
    }
    case WM_COMMAND:
      if (self && LOWORD(wParam) == kPrintQualityList && HIWORD(wParam) == CBN_SELCHANGE) self->Choose(page);
      return TRUE;
    case WM_NOTIFY:
      // Choose has already written the DEVMODE, so apply only accepts.
      if (reinterpret_cast<const NMHDR*>(lParam)->code == PSN_APPLY) {
        SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace plat::unidrv
