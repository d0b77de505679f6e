// The status monitor's message handling: the printer map, the record
// updates, the boxes and the replies of the status pipe.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <string>

#include "statusmon/printstatus.h"
#include "statusmon/statusmessage.h"

namespace statusmon {

// What the server needs from the desktop: message boxes, the dialog
// threads and the lookup of a printer's status window.
struct StatusMonitorHost {
  // A system-modal box with the error icon; returns IDOK, IDCANCEL, ...
  std::function<int(const std::u16string& caption, const std::u16string& text, UINT flags)> messageBox;
  // Starts a MonitorDialogThread that owns its copy of the record.
  std::function<void(const _PRINT_STAUTS& record)> startDialogThread;
  // True when a top-level window with this exact title exists.
  std::function<bool(const std::u16string& title)> windowExists;
  // The queue's port name from its printer information, empty when unknown.
  std::function<std::u16string(const std::u16string& printer)> portNameOf;
  // Milliseconds of the platform clock, and a pause on it.
  std::function<uint64_t()> tickCount;
  std::function<void(DWORD ms)> sleep;
};

enum class StatusReply { None, IdOk, Fail };

// The printer name as the monitor keys it: at most 127 characters.
std::u16string StatusPrinterKey(const std::u16string& name);

class StatusServerCore {
 public:
  explicit StatusServerCore(StatusMonitorHost host) : host_(std::move(host)) {}

  // Acts on one message; reply is called once, at the point where the
  // reply goes out, for the answered commands. Returns false for
  // "ExitStatus".
  bool Handle(const StatusMessage& message, const std::function<void(StatusReply)>& reply);

  const std::map<std::u16string, _PRINT_STAUTS>& Printers() const { return printers_; }
  const std::u16string& CurrentPrinter() const { return currentPrinter_; }
  bool ExitRequested() const { return exit_; }
  void Clear() { printers_.clear(); }
  // Cuts short the "ShowStatus" wait, now and later (the program is ending).
  void StopWaiting() { stopWaiting_ = true; }

 private:
  _PRINT_STAUTS& FindOrCreate(const std::u16string& printer, bool* created = nullptr);
  void WaitForStatusWindow();

  StatusMonitorHost host_;
  std::map<std::u16string, _PRINT_STAUTS> printers_;
  std::u16string currentPrinter_;
  bool exit_ = false;
  std::atomic<bool> stopWaiting_{false};
};

// The texts of the boxes.
extern const char16_t kRibbonMismatchText[];
extern const char16_t kUnsupportedRibbonText[];
extern const char16_t kEncodingFailedText[];
extern const char16_t kEncodingTimeoutText[];

}  // namespace statusmon
