/*
 * Hands a status record to the printer's open status dialog, found by its window title, or opens a
 * dialog when none is there. When the dialog run reports that another dialog already exists, the
 * loop waits and tries again, up to the retry limit. An idle printer ends the attempt without
 * showing anything.
 */
#include "statusmon/dialogthreads.h"

#include "platform/debug.h"
#include "platform/text.h"

namespace statusmon {

namespace {
constexpr int kRetryLimit = 50;
constexpr DWORD kRetryPauseMs = 100;
}  // namespace

std::u16string StatusWindowTitle(const std::u16string& printer) { return printer + u" Status Monitor"; }

DWORD MonitorDialogThread(const _PRINT_STAUTS& record, const StatusDialogHost& host) {
  const std::u16string printer(plat::ViewOf(record.szPrinterName));
  const std::u16string title = StatusWindowTitle(printer);
  for (int attempt = 0;; ++attempt) {
    if (host.windowExists(title)) {
      host.sendUpdate(title, record);
      return 0;
    }
    if (host.isPrinterIdle(printer)) return 0;
    // A record that is not to be shown opens a dialog only for an error or for the open-dialog
    // warning.
    if (!record.bShow) {
      if (record.dwErrCode != kNoErrorCode || record.dwWrnCode == kOpenDialogWarningCode) host.runDialog(record);
      return 0;
    }
    if (host.runDialog(record) != kStatusDialogExists) return 0;
    // The other dialog may still be starting or just closing: look again.
    if (attempt + 1 >= kRetryLimit) {
      OutputDebugStringA("Status Monitor: status dialog busy, update dropped\n");
      return 0;
    }
    host.sleep(kRetryPauseMs);
  }
}

}  // namespace statusmon
