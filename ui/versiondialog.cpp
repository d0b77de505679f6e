// The "Driver Version" dialog: the printer's name, the driver's name and
// the driver's version from the spooler.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "ui/module.h"
#include "ui/settings.h"
#include "ui/sharedpages.h"

namespace ui {

namespace {

constexpr int kDriverText = 1265, kVersionText = 1266;

// Loads the string resource id from the module's resources; LoadStringW copies at most 255
// characters plus a terminator, and the zeroed buffer makes a missing string come back empty.
std::u16string ResourceString(UINT id) {
  WCHAR text[256] = {};
  LoadStringW(static_cast<HINSTANCE>(Module().resources), id, text, 256);
  return text;
}

// "a.b.c.d" and a line feed, or empty when the driver information cannot be had.
std::u16string DriverVersionText(HANDLE printer) {
  if (!printer) return {};
  DWORD needed = 0;
  // This first call only asks for the size: with no buffer it sets needed, and anything smaller
  // than the fixed DRIVER_INFO_6W part means there is no usable record.
  GetPrinterDriverW(printer, nullptr, 6, nullptr, 0, &needed);
  if (needed < sizeof(DRIVER_INFO_6W)) return {};
  // uint64_t elements round the byte count up to a multiple of 8 and keep the 64-bit version field
  // aligned; needed = 1001 gives 126 elements, 1008 bytes.
  std::vector<uint64_t> buffer((needed + 7) / 8);
  if (!GetPrinterDriverW(printer, nullptr, 6, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed)) return {};
  const uint64_t v = reinterpret_cast<const DRIVER_INFO_6W*>(buffer.data())->dwlDriverVersion;
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d\n", int(v >> 48 & 0xFFFF), int(v >> 32 & 0xFFFF),
                int(v >> 16 & 0xFFFF), int(v & 0xFFFF));
  return plat::Utf8ToUtf16(text);
}

std::u16string Cut(std::u16string text, size_t characters) {
  // Keeps at most characters - 1 code units so the text and its terminator fit a buffer of that
  // size; Cut(title, 260) keeps 259.
  if (text.size() > characters - 1) text.resize(characters - 1);
  return text;
}

}  // namespace

INT_PTR DriverVersionDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto* ctx = reinterpret_cast<const PageContext*>(lParam);
    if (!ctx) return TRUE;
    const std::u16string version = DriverVersionText(ctx->hPrinter);
    const std::u16string printer(plat::ViewOf(ctx->printerName));
    const std::u16string driver(plat::ViewOf(ctx->driverName));
    SetWindowTextW(dialog, Cut(printer + u" Driver Version", 260).c_str());
    SetDlgItemTextW(dialog, kDriverText, Cut(driver + u" " + ResourceString(130), 64).c_str());
    // The version already ends with a line feed; without driver information only the label and a
    // space remain.
    SetDlgItemTextW(dialog, kVersionText, Cut(ResourceString(141) + u" " + version, 64).c_str());
    SetDlgItemTextW(dialog, IDOK, u"OK");
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace ui
