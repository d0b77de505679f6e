// Moving the printer's parameter blocks between the printer and the tool's
// copy: the transfer table, the parsers of each entry's reply, the printer
// modes and the wait for a printer that restarts.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ending.h"
#include "platform/sync.h"
#include "platform/ui/winuser.h"
#include "printerlink/printerport.h"
#include "utility/paramstore.h"

namespace utility {

// The tool's pauses; the defaults are what the printer needs.
struct ToolTimings {
  int frameGapMs = 200;         // before each frame of a transfer
  int interfaceGapMs = 100;     // before the interface write
  int writeDelayMs = 500;       // between a written block and its reply
  int restartFirstWaitMs = 5000;  // a restarting printer is away at least this long
  int restartRetryMs = 2000;
  int restartRetries = 11;
  int pollMs = 3000;            // status poll
  int busyPauseMs = 1000;       // after a busy reply to the poll
  int startJobStepMs = 200;     // "StartPrintJob" waits in these steps
  int pipeClientTimeoutMs = 10000;
};

// How an entry's reply is kept.
enum class EntryKeep : uint8_t {
  Block32,       // 32 bytes from byte 8 into the block copy
  Block64,       // 64 bytes from byte 8
  StatusReply,   // the status request's 32 bytes from byte 8
  Interface,     // GS R 01: 32 bytes from byte 8
  Serial,        // min(length - 6, 16) bytes from byte 6
  Version,       // multi-part read
  Performance,   // 6 bytes from byte 5
  ModelId,       // length at 4-5, bytes from 6
  DeviceConfig,  // length at 3-4, bytes from 5
  CleanRecords,  // length at 3-4 (at most 72), bytes from 5
  Flag,          // write only: restart or ESC I
  StatusBlock,   // the vendor status block after the frames
};

struct TransferEntry {
  uint64_t bit;
  int32_t readCode, readSub;    // readCode 0: nothing to read
  int32_t writeCode, writeSub;  // writeCode 0: nothing to write
  uint16_t block;               // the block copy, or 0
  EntryKeep keep;
};
extern const std::array<TransferEntry, 33> kTransferTable;
const TransferEntry* FindTransferEntry(uint64_t bit);

// Copies kept beside the parameter blocks.
struct TransferCopies {
  std::array<uint8_t, 32> statusReply{};
  std::array<uint8_t, 32> interfaceBlock{};
};

// Keeps a read reply of an entry (its header already matched). False when
// the reply does not hold every byte that is read from it, or fails the
// entry's own check; the copy then stays as it was.
bool KeepEntryReply(const TransferEntry& entry, const uint8_t* reply, size_t length, ParamStore& store,
                    TransferCopies& copies);

// The multi-part version read: the length the assembled reply must reach
// (4 + P), or 0 when the first part is not usable (under 6 bytes, P over 58).
size_t VersionReplyTarget(const uint8_t* reply, size_t length);
// Keeps the payload: P bytes from byte 6, at most what arrived.
void KeepVersionReply(const uint8_t* reply, size_t length, ParamStore& store);

// The ribbon and laminator from a status block: false when it is not
// usable (under 40 bytes).
bool KeepStatusBlock(const uint8_t* block, size_t length, ParamStore& store);

// The status request's 32 bytes of a poll reply: false for a reply whose
// header is not the request's or that is too short to hold them.
bool ParseStatusReply(const uint8_t* reply, size_t length, std::array<uint8_t, 32>& out);

// The customer characters: byte 0 the display option (combo box 1043),
// byte 1 the alignment (1041), bytes 2-27 up to 26 ASCII characters.
constexpr size_t kCustomerRecordSize = 28;
// A failed customer-text read: its rows hide.
constexpr uint64_t kBitCustomerText = 0x80000000;
constexpr size_t kCustomerTextMax = 26;
using CustomerTextRecord = std::array<uint8_t, kCustomerRecordSize>;
// The record from a reply to GS R 't' (28 bytes from byte 5): false, with
// the record zeroed, for a reply under 33 bytes.
bool ParseCustomerReply(const uint8_t* reply, size_t length, CustomerTextRecord& record);
// The record's characters, ended after 26.
std::u16string CustomerText(const CustomerTextRecord& record);

// One printer, its copy and the lock of all its exchanges.
class PrinterExchange {
 public:
  PrinterExchange(ParamStore& store, std::u16string printerName, CRITICAL_SECTION& ioLock, ToolTimings timings = {});

  // 1 done (failed entries in the store's failed mask), 0 busy, -1 port
  // lost, -2 the closing restart or ESC I frame failed.
  int TransferBlocks(int direction, uint64_t mask, int delay);

  bool EnterPrinterMode(int64_t& handle, printerlink::PortKind& kind) { return SendMode(1, handle, kind); }
  bool ReadPrinterModeZero(int64_t& handle, printerlink::PortKind& kind) { return SendMode(0, handle, kind); }
  bool LeavePrinterMode(int64_t& handle, printerlink::PortKind& kind) { return SendMode(2, handle, kind); }

  // 1 the printer answers again after a restart, 0 it does not. Its waits
  // end early when Closing() holds.
  int WaitPrinterBack();

  // Sleeps, or less when the dialog closes or the program ends; false then.
  bool Pause(int ms);

  ParamStore& store;
  TransferCopies copies;
  std::atomic<bool> restartPending{false};
  std::atomic<bool> escIRequested{false};
  HWND owner = nullptr;            // of the boxes
  std::function<bool()> closing;   // the dialog is closing
  const ToolTimings timings;
  const std::u16string printerName;
  CRITICAL_SECTION& ioLock;

 private:
  struct Port;
  bool SendMode(int mode, int64_t& handle, printerlink::PortKind& kind);
  bool SendModeOn(printerlink::CPrinterPort& link, int mode, int64_t& handle, printerlink::PortKind& kind);
  bool ReadVersion(Port& port, const TransferEntry& entry, const uint8_t* frame, int32_t frameLength, int& result);
  int ReadBlockOnce(int32_t size);
  bool Closing() const { return plat::EndRequested() || (closing && closing()); }
};

}  // namespace utility
