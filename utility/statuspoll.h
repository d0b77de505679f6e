// The status poll: every few seconds, while no print job holds the
// printer, the printer's status reply is read and shown.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/sync.h"
#include "utility/blocktransfer.h"
#include "utility/textcatalog.h"

namespace utility {

// The tool's own busy code, shown when the printer answers the poll 'E'.
constexpr uint32_t kBusyStatusCode = 0x570003;

// A status code's text: the status-text file first, then the catalogue. A
// code whose first byte is 0 is "No Printer", unless its third byte is 'E'
// or 'W' (the tool's own codes).
std::u16string StatusCodeText(uint32_t code, const TextCatalog& catalog);

// What the dialog shows of a status reply.
struct StatusView {
  std::u16string headTemperature, rollerTemperature, mainText, errorText;
};
// Temperatures signed 16-bit in hundredths at 6 and 10; codes stored most
// significant byte first: main at 12, error at 20, detail at 24 (shown for
// the error when the error code is 0x45000000).
StatusView ViewStatusReply(const std::array<uint8_t, 32>& reply, const TextCatalog& catalog);

// What the poll asks of the dialog.
class StatusPollHost {
 public:
  virtual ~StatusPollHost() = default;
  virtual bool Closing() = 0;
  virtual bool PrinterReserved() = 0;
  // Waits for the running job to end (or the dialog to close).
  virtual void WaitJobEnded() = 0;
  // The dialog asked for this poll: its controls are off until EndBusy.
  virtual void BeginBusy() = 0;
  virtual void EndBusy() = 0;
  virtual void ClearFirstReadDone() = 0;
  virtual void ShowStatus(const StatusView& view) = 0;
};

class StatusPoll {
 public:
  StatusPoll(StatusPollHost& host, PrinterExchange& exchange, const TextCatalog& catalog);
  ~StatusPoll();
  StatusPoll(const StatusPoll&) = delete;
  StatusPoll& operator=(const StatusPoll&) = delete;

  void Run();
  // Polls now (the dialog's request). The dialog is busy from this call
  // until that poll is over, however late the poll's thread takes it; a
  // request while the dialog closes only wakes the thread.
  void Wake();
  // One poll cycle's exchange and display (no wait before it).
  void PollOnce();
  std::array<uint8_t, 32> Reply() const;

 private:
  StatusPollHost& host_;
  PrinterExchange& exchange_;
  const TextCatalog& catalog_;
  HANDLE wake_;
  std::atomic<bool> requested_{false};  // a request counted busy, not yet taken
  mutable std::mutex mutex_;
  std::array<uint8_t, 32> reply_{};
};

}  // namespace utility
