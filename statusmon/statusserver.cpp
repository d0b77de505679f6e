/*
 * Keeps one _PRINT_STAUTS record per printer, keyed by the first 127 characters of its name, and
 * turns each parsed pipe message into record changes, message boxes, dialog-thread starts and
 * replies, all through the StatusMonitorHost callbacks. Handle works in two stages. The first
 * switch answers show/hide, the box commands and exit, then returns. The second covers status and
 * job events: it sets currentPrinter_, updates the record and its nKind, and hands the record to
 * startDialogThread. After a ShowStatus for a shown printer, Handle blocks until that printer's
 * status window appears, 10 s pass or StopWaiting is called.
 */
#include "statusmon/statusserver.h"

#include <cstring>

#include "platform/text.h"

namespace statusmon {

namespace {
// These match the Win32 MessageBox flag and IDOK values.
constexpr UINT kMB_OK = 0x0;
constexpr UINT kMB_OKCANCEL = 0x1;
constexpr UINT kMB_ICONERROR = 0x10;
constexpr UINT kMB_SYSTEMMODAL = 0x1000;
constexpr UINT kMB_TOPMOST = 0x40000;
constexpr int kIDOK = 1;
// This is the longest time WaitForStatusWindow waits for the window.
constexpr DWORD kShowStatusWaitMs = 10000;

std::u16string Decimal(int32_t value) { return plat::Utf8ToUtf16(std::to_string(value)); }
}  // namespace

const char16_t kRibbonMismatchText[] =
    u"The Ribbon Type of printer using is not the same with the driver's setting.\r\n"
    u"  You can change the printer's ribbon, and then click the \"OK\" button to continue the print job. "
    u"Or click \"Cancel\" button to delete the print job.";
const char16_t kUnsupportedRibbonText[] =
    u"The Driver does not support the type of ribbon that the printer is using. \r\n"
    u" Please upgrade the printer driver.";
const char16_t kEncodingFailedText[] = u"Encoding failed. Check the encoder's status please.";
const char16_t kEncodingTimeoutText[] = u"Encoding timeout. Check the encoder's status please.";

// substr returns the whole name when it is shorter than 127 characters. Names that agree in their
// first 127 characters share one record.
std::u16string StatusPrinterKey(const std::u16string& name) { return name.substr(0, 127); }

// A new record is zeroed and gets the truncated name. The returned reference stays valid after
// later inserts because std::map nodes do not move.
_PRINT_STAUTS& StatusServerCore::FindOrCreate(const std::u16string& printer, bool* created) {
  std::u16string key = StatusPrinterKey(printer);
  auto it = printers_.find(key);
  if (created) *created = it == printers_.end();
  if (it == printers_.end()) {
    _PRINT_STAUTS record;
    std::memset(&record, 0, sizeof record);
    plat::CopyBounded(record.szPrinterName, key);
    it = printers_.emplace(key, record).first;
  }
  return it->second;
}

void StatusServerCore::WaitForStatusWindow() {
  std::u16string title = currentPrinter_ + u" Status Monitor";
  // Without a tickCount callback, the loop returns after the first window check. Each pass checks
  // for the window, then the elapsed time, then sleeps 50 ms, which gives about 200 checks in 10
  // s.
  const uint64_t start = host_.tickCount ? host_.tickCount() : 0;
  while (!stopWaiting_) {
    if (host_.windowExists && host_.windowExists(title)) return;
    if (!host_.tickCount || host_.tickCount() - start >= kShowStatusWaitMs) return;
    if (host_.sleep) host_.sleep(50);
  }
}

bool StatusServerCore::Handle(const StatusMessage& m, const std::function<void(StatusReply)>& reply) {
  const auto& f = m.fields;
  // Without a messageBox callback, box returns IDOK, so ShowError then replies IdOk.
  auto box = [&](const std::u16string& text, UINT buttons) {
    return host_.messageBox ? host_.messageBox(f[0], text, buttons | kMB_ICONERROR | kMB_SYSTEMMODAL | kMB_TOPMOST)
                            : kIDOK;
  };
  auto startDialog = [&](const _PRINT_STAUTS& record) {
    if (host_.startDialogThread) host_.startDialogThread(record);
  };
  auto num = [&](size_t i) { return DWORD(StatusNumber(f[i])); };

  switch (m.command) {
    case StatusCommand::UnshowSM:
      FindOrCreate(f[0]).bShow = 0;
      reply(StatusReply::IdOk);
      return true;
    case StatusCommand::ShowSM:
      FindOrCreate(f[0]).bShow = 1;
      reply(StatusReply::IdOk);
      return true;
    case StatusCommand::ShowError:
      // OK gives IdOk. Cancel or any other result gives Fail.
      reply(box(kRibbonMismatchText, kMB_OKCANCEL) == kIDOK ? StatusReply::IdOk : StatusReply::Fail);
      return true;
    case StatusCommand::UnknowRbn:
      box(kUnsupportedRibbonText, kMB_OK);
      reply(StatusReply::IdOk);
      return true;
    case StatusCommand::EncodingFailed: {
      // A zero in field 1 selects the failure text, and any other value the timeout text. The
      // reply goes out before the record changes and the dialog starts.
      box(StatusNumber(f[1]) == 0 ? kEncodingFailedText : kEncodingTimeoutText, kMB_OK);
      reply(StatusReply::IdOk);
      auto& r = FindOrCreate(f[0]);
      r.nKind = 1;
      r.dwErrCode = kEncodingFailedCode;
      r.dwWrnCode = kNoWarningCode;
      r.dwMsgCode = kNothingToShowCode;
      startDialog(r);
      return true;
    }
    // ExitStatus sends no reply. Run's loop sees ExitRequested and ends.
    case StatusCommand::ExitStatus:
      exit_ = true;
      return false;
    default:
      break;
  }

  // The status and job events.
  currentPrinter_ = StatusPrinterKey(f[0]);
  bool created = false;
  auto& r = FindOrCreate(f[0], &created);
  switch (m.command) {
    case StatusCommand::ShowStatus:
      // bShow is set only for a new printer, so an existing record keeps its earlier
      // ShowSM/UnshowSM choice.
      if (created) r.bShow = 1;
      r.dwJobID = num(1);
      plat::CopyBounded(r.szDeviceSN, f[2]);
      r.dwDeviceID = StatusNumber(f[3]);
      plat::CopyBounded(r.szPortName, host_.portNameOf ? host_.portNameOf(f[0]) : std::u16string());
      r.dwErrCode = kNoErrorCode;
      r.dwMsgCode = 0;
      r.dwWrnCode = 0;
      r.dwAuxCode = 0;
      r.bNoError = 1;
      r.bJobEnded = 0;
      r.nKind = 0;
      break;
    case StatusCommand::UpdateStatus:
      r.dwJobID = num(1);
      r.dwErrCode = num(2);
      r.dwMsgCode = num(3);
      r.dwWrnCode = num(4);
      r.dwAuxCode = num(5);
      r.bNoError = r.dwErrCode == kNoErrorCode ? 1 : 0;
      r.bJobEnded = 0;
      r.nKind = 1;
      break;
    case StatusCommand::EndPrintJob:
      r.dwJobID = num(1);
      r.bJobEnded = 1;
      r.nKind = 3;
      // Ending a job resets the page text to "0".
      plat::CopyBounded(r.szPages, u"0");
      break;
    case StatusCommand::PageEnd:
      r.dwJobID = num(1);
      plat::CopyBounded(r.szPages, Decimal(StatusNumber(f[2])));
      r.nKind = 2;
      break;
    case StatusCommand::SetPtrInfo:
      r.dwJobID = num(1);
      plat::CopyBounded(r.szDeviceSN, f[2]);
      r.dwDeviceID = StatusNumber(f[3]);
      r.dwErrCode = num(4);
      r.dwMsgCode = num(5);
      r.dwWrnCode = num(6);
      r.dwAuxCode = num(7);
      r.bNoError = r.dwErrCode == kNoErrorCode ? 1 : 0;
      r.nKind = 4;
      break;
    case StatusCommand::UpdataBKBoxStatus:
      r.dwBoxCode = num(1);
      // Clearing the whole buffer keeps a shorter new text from leaving the tail of the previous
      // one.
      std::memset(r.szBoxText, 0, sizeof r.szBoxText);
      plat::CopyBounded(r.szBoxText, f[2]);
      r.nKind = 5;
      break;
    default:
      break;
  }
  // Every status or job event, including an unlisted command, passes the updated record to
  // startDialogThread.
  startDialog(r);
  if (m.command == StatusCommand::ShowStatus && r.bShow) WaitForStatusWindow();
  return true;
}

}  // namespace statusmon
