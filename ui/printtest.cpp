// The "Print Test" dialog: sends the checked test card command to the
// printer as a RAW job of its own.
#include <cstdint>
#include <vector>

#include "platform/spooler.h"
#include "ui/maintenance.h"
#include "ui/settings.h"

namespace ui {

namespace {

enum : int { kDescription = 1512, kTestCard = 1522, kTechnicalCard = 1523 };

// A command frame: FS 'w' 'T' 0, body length 8, "TESTP" and three zeros.
constexpr uint8_t kTestCardCommand[] = {0x1C, 0x77, 0x54, 0x00, 0x08, 0x00, 0x00, 0x00,
                                        0x54, 0x45, 0x53, 0x54, 0x50, 0x00, 0x00, 0x00};
constexpr uint8_t kTechnicalCardCommand[] = {0x1D, 0x54, 0x04, 0x00};  // GS 'T' 4 0

// The job "Print Test" holding `data`, on the queue of its full name. A
// failing step skips those that depend on it.
void SendTestJob(const WCHAR* printerName, const std::vector<uint8_t>& data) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName, &printer, nullptr)) return;
  WCHAR name[] = u"Print Test";
  WCHAR datatype[] = u"RAW";
  DOC_INFO_1W doc{name, nullptr, datatype};
  if (StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&doc))) {
    if (StartPagePrinter(printer)) {
      DWORD written = 0;
      if (!data.empty()) WritePrinter(printer, data.data(), DWORD(data.size()), &written);
      EndPagePrinter(printer);
    }
    EndDocPrinter(printer);
  }
  ClosePrinter(printer);
}

}  // namespace

INT_PTR PrintTestDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    SetWindowTextW(dialog, u"Print Test");
    SetDlgItemTextW(dialog, kDescription, u"Clicking OK button, printer will make test data printing.");
    SetDlgItemTextW(dialog, IDOK, u"OK");
    SetDlgItemTextW(dialog, IDCANCEL, u"Cancel");
    SetDlgItemTextW(dialog, kTestCard, u"Test Card");
    SetDlgItemTextW(dialog, kTechnicalCard, u"Technological Test Card");
    CheckDlgButton(dialog, kTestCard, BST_UNCHECKED);
    CheckDlgButton(dialog, kTechnicalCard, BST_UNCHECKED);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDOK) {
    std::vector<uint8_t> data;
    if (IsDlgButtonChecked(dialog, kTestCard) == BST_CHECKED)
      data.assign(std::begin(kTestCardCommand), std::end(kTestCardCommand));
    else if (IsDlgButtonChecked(dialog, kTechnicalCard) == BST_CHECKED)
      data.assign(std::begin(kTechnicalCardCommand), std::end(kTechnicalCardCommand));
    const auto* record = reinterpret_cast<const PageDialogRecord*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (record && record->ctx) SendTestJob(record->ctx->printerName, data);
    EndDialog(dialog, 1);
    return TRUE;
  }
  if (LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace ui
