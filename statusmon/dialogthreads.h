// The status dialog threads and the spooler queries that decide whether a
// printer has work.
#pragma once
#include <functional>
#include <string>

#include "statusmon/printstatus.h"

namespace statusmon {

// Result of a status dialog's modal run when another dialog of the same
// printer already exists.
constexpr INT_PTR kStatusDialogExists = 4;

// What a dialog thread needs of the desktop.
struct StatusDialogHost {
  // True when a top-level window with this exact title exists; then
  // sendUpdate hands it the record (UWM_UPDATE_LIST) and returns once the
  // dialog has copied it.
  std::function<bool(const std::u16string& title)> windowExists;
  std::function<void(const std::u16string& title, const _PRINT_STAUTS& record)> sendUpdate;
  // Runs the status dialog for the record modally; its result.
  std::function<INT_PTR(const _PRINT_STAUTS& record)> runDialog;
  std::function<BOOL(const std::u16string& printer)> isPrinterIdle;
  std::function<void(DWORD ms)> sleep;
};

// The window title of a printer's status dialog.
std::u16string StatusWindowTitle(const std::u16string& printer);

// Passes the record to the printer's open status dialog, or opens one.
DWORD MonitorDialogThread(const _PRINT_STAUTS& record, const StatusDialogHost& host);

}  // namespace statusmon
