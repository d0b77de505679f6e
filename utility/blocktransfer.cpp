#include "utility/blocktransfer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/threads.h"
#include "printerlink/command.h"
#include "utility/toolmessages.h"

namespace utility {

namespace {

using printerlink::CPrinterPort;
using printerlink::kNoPortHandle;
using printerlink::PortKind;

constexpr int32_t kFsA = 0x41, kFsR = 0x72, kFsW = 0x77, kGsR = 0x52, kGsW = 0x57;

// Reads two bytes little-endian as a signed value. For example, FF FF gives -1, which the length
// checks below treat as zero bytes.
int16_t Le16s(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

// A frame from the command builder, freed when it goes.
struct Frame {
  BYTE* bytes = nullptr;
  int32_t length = 0;
  // When the builder returns 0 or less, the frame is left with null bytes and length 0; callers
  // check bytes before sending.
  Frame(int32_t code, int32_t sub, const BYTE* data = nullptr, int32_t dataLength = 0) {
    if (printerlink::BuildPrinterCommand(code, sub, data, dataLength, bytes, length) <= 0) {
      bytes = nullptr;
      length = 0;
    }
  }
  // The frame owns the builder's array. Copying is deleted, so the array is freed exactly once.
  ~Frame() { delete[] bytes; }
  // How the printer's reply to it ends.
  printerlink::ReplyRule Rule() const { return printerlink::ReplyRuleOf(bytes, length); }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
};

// A reply array handed out by an exchange, freed when it goes.
struct Reply {
  BYTE* bytes = nullptr;
  int32_t length = 0;
  ~Reply() { delete[] bytes; }
  void Reset() {
    delete[] bytes;
    bytes = nullptr;
    length = 0;
  }
  // A one-byte 'E' reply means the printer is busy. TransferBlocks then ends with 0, and
  // SendModeOn shows kInterfaceBusy.
  bool Busy() const { return length == 1 && bytes && bytes[0] == 'E'; }
};

// Compares the first three bytes. If either side is shorter than three bytes, or the reply is
// null, the result is a mismatch.
bool SameHeader(const Frame& frame, const Reply& reply) {
  return frame.length >= 3 && reply.length >= 3 && reply.bytes && std::memcmp(frame.bytes, reply.bytes, 3) == 0;
}

}  // namespace

// TransferBlocks walks the rows in this order, so a row's position decides when its frame is sent.
// A row whose code for the current direction is 0 is skipped in that direction.
const std::array<TransferEntry, 33> kTransferTable = {{
    {kBit4F00, kFsA, 0x4F00, 0, 0, 0x4F00, EntryKeep::Block32},
    {kBit5000, kFsR, 0x5000, kFsW, 0x5000, 0x5000, EntryKeep::Block32},
    {kBit5001, kFsR, 0x5001, kFsW, 0x5001, 0x5001, EntryKeep::Block32},
    {kBit5002, kFsR, 0x5002, kFsW, 0x5002, 0x5002, EntryKeep::Block32},
    {kBit5003, kFsR, 0x5003, kFsW, 0x5003, 0x5003, EntryKeep::Block64},
    {kBit5004, kFsR, 0x5004, kFsW, 0x5004, 0x5004, EntryKeep::Block64},
    {kBit4900, kFsR, 0x4900, kFsW, 0x4900, 0x4900, EntryKeep::Block32},
    {0x10, kFsR, 0x4901, kFsW, 0x4901, 0x4901, EntryKeep::Block32},
    {kBit4902, kFsR, 0x4902, kFsW, 0x4902, 0x4902, EntryKeep::Block32},
    {kBit5200, kFsR, 0x5200, kFsW, 0x5200, 0x5200, EntryKeep::Block32},
    {kBit4300, kFsR, 0x4300, kFsW, 0x4300, 0x4300, EntryKeep::Block32},
    {kBit4700, kFsR, 0x4700, kFsW, 0x4700, 0x4700, EntryKeep::Block32},
    {kBit4701, kFsR, 0x4701, kFsW, 0x4701, 0x4701, EntryKeep::Block32},
    {kBit4800, kFsR, 0x4800, kFsW, 0x4800, 0x4800, EntryKeep::Block32},
    {kBit4D01, kFsR, 0x4D01, kFsW, 0x4D01, 0x4D01, EntryKeep::Block32},
    {kBit4D02, kFsR, 0x4D02, kFsW, 0x4D02, 0x4D02, EntryKeep::Block32},
    {kBit4D03, kFsR, 0x4D03, kFsW, 0x4D03, 0x4D03, EntryKeep::Block32},
    {kBit4500, kFsR, 0x4500, kFsW, 0x4500, 0x4500, EntryKeep::Block32},
    {kBit4501, kFsR, 0x4501, kFsW, 0x4501, 0x4501, EntryKeep::Block32},
    {0x20000, kFsA, 0x5000, kFsA, 0x5000, 0, EntryKeep::StatusReply},
    {0x100000, kGsR, 0x01, kGsW, 0x01, 0, EntryKeep::Interface},
    {kBitHeadSerial, kGsR, 0x0905, kGsW, 0x06, 0, EntryKeep::Serial},
    {kBitPrinterSerial, kGsR, 0x0902, 0, 0, 0, EntryKeep::Serial},
    {kBitRestart, 0, 0, 0, 0, 0, EntryKeep::Flag},
    {kBitEscI, 0, 0, 0, 0, 0, EntryKeep::Flag},
    {kBitMainVersion, 0x03, 0x0701, 0, 0, 0, EntryKeep::Version},
    {kBitPerformance, kGsR, 0x85, 0, 0, 0, EntryKeep::Performance},
    {kBitModelId, kFsR, 0x8100, 0, 0, 0, EntryKeep::ModelId},
    {kBitDeviceConfig, kGsR, 0x83, 0, 0, 0, EntryKeep::DeviceConfig},
    {kBit4D04, kFsR, 0x4D04, kFsW, 0x4D04, 0x4D04, EntryKeep::Block32},
    {kBitCleanRecords, 0x5288, 0, 0, 0, 0, EntryKeep::CleanRecords},
    {kBitStatusBlock, 0, 0, 0, 0, 0, EntryKeep::StatusBlock},
    {kBit4D05, kFsR, 0x4D05, kFsW, 0x4D05, 0x4D05, EntryKeep::Block32},
}};

// A linear search that returns the first row whose bit equals the argument exactly. A mask holding
// several bits finds nothing unless some row holds that exact value; no match gives nullptr.
const TransferEntry* FindTransferEntry(uint64_t bit) {
  for (const TransferEntry& e : kTransferTable)
    if (e.bit == bit) return &e;
  return nullptr;
}

// Returns false for a null reply, a short reply or a failed content check. It also returns false
// for the Version, Flag and StatusBlock kinds, which are kept elsewhere.
bool KeepEntryReply(const TransferEntry& e, const uint8_t* r, size_t n, ParamStore& store, TransferCopies& copies) {
  if (!r) return false;
  switch (e.keep) {
    case EntryKeep::Block32:
    case EntryKeep::Block64: {
      // The payload starts at offset 8, so a Block64 reply needs at least 72 bytes. The copy is
      // cut to the store's block size, and a store without that block still returns true.
      const size_t size = e.keep == EntryKeep::Block64 ? 64 : 32;
      if (n < 8 + size) return false;
      // The 4701 reply is taken only when its first two payload bytes are 'B' and 'A'.
      if (e.bit == kBit4701 && !(r[8] == 'B' && r[9] == 'A')) return false;
      if (e.bit == kBit4D05 && !(r[12] == 'N' || r[13] == 'P')) return false;
      if (uint8_t* copy = store.Block(e.block)) std::memcpy(copy, r + 8, std::min(size, ParamStore::BlockSize(e.block)));
      return true;
    }
    case EntryKeep::StatusReply:
    case EntryKeep::Interface: {
      // Both kinds copy exactly the target array's size from offset 8, so the reply must hold at
      // least that many bytes after the header.
      auto& out = e.keep == EntryKeep::StatusReply ? copies.statusReply : copies.interfaceBlock;
      if (n < 8 + out.size()) return false;
      std::memcpy(out.data(), r + 8, out.size());
      return true;
    }
    case EntryKeep::Serial: {
      auto& out = e.bit == kBitHeadSerial ? store.headSerial : store.printerSerial;
      // The serial begins at offset 6 and is capped at 16 bytes; a 20-byte reply gives 14. A reply
      // of 6 bytes or fewer leaves an all-zero serial and still counts as kept.
      const size_t count = n > 6 ? std::min<size_t>(n - 6, 16) : 0;
      out.fill(0);
      if (count > 0) std::memcpy(out.data(), r + 6, count);
      return true;
    }
    case EntryKeep::Performance:
      if (n < 5 + kPerformanceBytes) return false;
      std::memcpy(store.devicePerformance.data(), r + 5, kPerformanceBytes);
      return true;
    case EntryKeep::ModelId: {
      if (n < 6) return false;
      // The length field sits at bytes 4–5 and the text at offset 6, capped by what arrived. For
      // example, field 10 with n = 12 copies 6 bytes into a 7-byte vector, and the extra zero ends
      // the text.
      const int16_t field = Le16s(r + 4);
      const size_t count = field > 0 ? std::min(size_t(field), n - 6) : 0;
      store.modelId.assign(count + 1, 0);
      std::memcpy(store.modelId.data(), r + 6, count);
      if (field < 0) store.modelId.clear();  // an array of n + 1 = 0 bytes or less
      return true;
    }
    case EntryKeep::DeviceConfig: {
      if (n < 5) return false;
      // The length field sits at bytes 3–4 and the payload at 5. A zero or negative field keeps an
      // empty vector.
      const int16_t field = Le16s(r + 3);
      const size_t count = field > 0 ? std::min(size_t(field), n - 5) : 0;
      store.deviceConfig.assign(r + 5, r + 5 + count);
      return true;
    }
    case EntryKeep::CleanRecords: {
      if (n < 5) return false;
      const int16_t field = Le16s(r + 3);
      // The count is capped by the field, the record size and the reply. Bytes past the count keep
      // their earlier values and are not cleared.
      const size_t count = field > 0 ? std::min({size_t(field), kCleanRecordBytes, n - 5}) : 0;
      std::memcpy(store.cleanRecords.data(), r + 5, count);
      return true;
    }
    case EntryKeep::Version:
    case EntryKeep::Flag:
    case EntryKeep::StatusBlock:
      return false;
  }
  return false;
}

size_t VersionReplyTarget(const uint8_t* r, size_t n) {
  if (!r || n < 6) return 0;
  // The payload length is big-endian at bytes 4–5. The target is 4 + payload; for example, 00 20
  // gives 32 and a target of 36. Null input, fewer than 6 bytes or a payload over 58 give 0,
  // meaning unusable.
  const size_t payload = size_t(r[4]) << 8 | r[5];
  if (payload > 58) return 0;
  return 4 + payload;
}

void KeepVersionReply(const uint8_t* r, size_t n, ParamStore& store) {
  const size_t target = VersionReplyTarget(r, n);
  if (target == 0) return;
  const size_t payload = target - 4;
  // At most payload bytes are taken from offset 6. For example, payload 32 with n = 36 copies 30.
  const size_t count = n > 6 ? std::min(payload, n - 6) : 0;
  store.mainVersion.assign(reinterpret_cast<const char*>(r + 6), count);
}

bool KeepStatusBlock(const uint8_t* block, size_t length, ParamStore& store) {
  // Needs at least 40 bytes; the ribbon type comes from byte 10 and the laminator code from byte
  // 33.
  if (!block || length < 40) return false;
  store.ribbonType = block[10];
  store.laminatorCode = block[33];
  return true;
}

bool ParseStatusReply(const uint8_t* r, size_t n, std::array<uint8_t, 32>& out) {
  // Only a reply whose first three bytes equal this header is accepted, and its 32-byte payload is
  // taken from offset 8.
  static const uint8_t kRequest[3] = {0x1C, 0x41, 0x50};
  if (!r || n < 8 + out.size() || std::memcmp(r, kRequest, 3) != 0) return false;
  std::memcpy(out.data(), r + 8, out.size());
  return true;
}

bool ParseCustomerReply(const uint8_t* r, size_t n, CustomerTextRecord& record) {
  // The record is zeroed before any check, so a failed parse leaves it all zero.
  record.fill(0);
  if (!r || n < 5 + kCustomerRecordSize) return false;
  std::memcpy(record.data(), r + 5, kCustomerRecordSize);
  return true;
}

std::u16string CustomerText(const CustomerTextRecord& record) {
  std::u16string text;
  // The text starts at index 2 and stops at the first zero byte or the end of the record; each
  // byte is widened to one char16_t.
  for (size_t i = 2; i < kCustomerRecordSize && record[i] != 0; ++i) text += char16_t(record[i]);
  return text;
}

// ---- PrinterExchange --------------------------------------------------------

// The transfer's open port.
struct PrinterExchange::Port {
  CPrinterPort link;
  int64_t handle = kNoPortHandle;
  PortKind kind = 0;
  // A reference, so the name must outlive the Port; TransferBlocks passes its own printerName
  // member.
  const std::u16string& printer;
  explicit Port(const std::u16string& name) : printer(name) {}
  ~Port() { Close(); }
  // True only when OpenPrinterPort returns exactly 1.
  bool Open() { return link.OpenPrinterPort(printer.c_str(), handle, kind, nullptr, 0, 3, 0) == 1; }
  void Close() {
    // Close resets the handle, so calling it again, or the destructor after Reopen fails, sends no
    // second close.
    if (handle != kNoPortHandle) link.ClosePrinterPort(handle, kind, 0);
    handle = kNoPortHandle;
  }
  bool Reopen() {
    Close();
    return Open();
  }
};

PrinterExchange::PrinterExchange(ParamStore& s, std::u16string name, CRITICAL_SECTION& lock, ToolTimings t)
    : store(s), timings(t), printerName(std::move(name)), ioLock(lock) {}

bool PrinterExchange::Pause(int ms) {
  // Sleeps in steps of at most 50 ms and checks Closing() before each step, so a close ends the
  // wait within one step. For example, 120 ms becomes steps of 50, 50 and 20. Returns false when
  // the dialog is closing.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (Closing()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    plat::SleepUnlessEnding(int(std::clamp<int64_t>(left.count(), 0, 50)));
  }
  return !Closing();
}

bool PrinterExchange::SendMode(int mode, int64_t& handle, PortKind& kind) {
  CPrinterPort link;
  return SendModeOn(link, mode, handle, kind);
}

bool PrinterExchange::SendModeOn(CPrinterPort& link, int mode, int64_t& handle, PortKind& kind) {
  // The mode frame's code is 0x1A00 + mode. Mode 0 is transacted and its reply checked for busy;
  // other modes are only written.
  Frame frame(0x1A00 + mode, 0);
  if (!frame.bytes) return false;
  Reply reply;
  int result;
  if (handle != kNoPortHandle) {
    result = mode == 0
                 ? link.Transact(handle, kind, frame.bytes, frame.length, reply.bytes, reply.length, 0, frame.Rule())
                 : link.WritePort(handle, kind, frame.bytes, frame.length, reply.bytes, reply.length);
  } else {
    // With no open handle, the port is opened, the frame sent, and the port closed by the same
    // call.
    if (link.OpenPrinterPort(printerName.c_str(), handle, kind, nullptr, 0, 3, 0) != 1) {
      ShowError(owner, kConnectionLost);
      return false;
    }
    result = mode == 0 ? link.TransactAndClose(handle, kind, frame.bytes, frame.length, reply.bytes, reply.length, 0,
                                               frame.Rule())
                       : link.WriteAndClose(handle, kind, frame.bytes, frame.length, reply.bytes, reply.length);
    // The call above closed the port, so the caller's handle must no longer refer to it.
    handle = kNoPortHandle;
  }
  if (result < 0) {
    ShowError(owner, kConnectionLost);
    return false;
  }
  if (mode == 0 && reply.Busy()) {
    ShowError(owner, kInterfaceBusy);
    return false;
  }
  return true;
}

// The multi-part version read inside mode 0. False ends the transfer with
// result (-1).
bool PrinterExchange::ReadVersion(Port& port, const TransferEntry& e, const uint8_t* frame, int32_t frameLength,
                                  int& result) {
  // When entering mode 0 fails, the row is marked failed and the port reopened. Returning true
  // lets the walk go on to the next row; only a failed reopen ends the transfer.
  if (!SendModeOn(port.link, 0, port.handle, port.kind)) {
    store.failedBlockMask |= e.bit;
    if (!port.Reopen()) {
      result = -1;
      return false;
    }
    return true;
  }
  Reply first;
  // The first part is written and then read under the reply rule taken from the version frame.
  const printerlink::ReplyRule rule = printerlink::ReplyRuleOf(frame, frameLength);
  if (port.link.WritePort(port.handle, port.kind, frame, frameLength, first.bytes, first.length) < 0 ||
      port.link.ReadPort(port.handle, port.kind, first.bytes, first.length, rule) < 0) {
    result = -1;
    return false;
  }
  // On a header mismatch the row is marked failed, but mode 2 is still sent below.
  if (first.length < 3 || std::memcmp(first.bytes, frame, 3) != 0) {
    store.failedBlockMask |= e.bit;
  } else {
    std::vector<uint8_t> assembled(first.bytes, first.bytes + first.length);
    const size_t target = VersionReplyTarget(assembled.data(), assembled.size());
    bool whole = target != 0;
    // Further parts are read until the target is reached, a part comes back empty, or more than 64
    // bytes have been assembled.
    while (whole && assembled.size() < target && assembled.size() <= 64) {
      Reply part;
      if (port.link.ReadPort(port.handle, port.kind, nullptr, 0, part.bytes, part.length) < 0) {
        result = -1;
        return false;
      }
      if (part.length == 0) break;
      assembled.insert(assembled.end(), part.bytes, part.bytes + part.length);
    }
    whole = whole && assembled.size() >= target;
    if (whole) {
      std::lock_guard<std::recursive_mutex> keeping(store.lock);
      KeepVersionReply(assembled.data(), assembled.size(), store);
      store.MarkValid(e.bit);
      store.failedBlockMask &= ~e.bit;
    } else {
      store.failedBlockMask |= e.bit;
    }
  }
  // Mode 2 is sent whether or not the version was kept, and its result is ignored.
  SendModeOn(port.link, 2, port.handle, port.kind);
  return true;
}

int PrinterExchange::TransferBlocks(int direction, uint64_t mask, int delay) {
  const bool write = direction == 1;
  Port port(printerName);
  if (!port.Open()) return -1;
  bool statusWanted = false;
  for (const TransferEntry& e : kTransferTable) {
    if (!(mask & e.bit)) continue;
    // On a read, flag rows do nothing.
    if (e.keep == EntryKeep::Flag) {
      if (write) (e.bit == kBitRestart ? restartPending : escIRequested) = true;
      continue;
    }
    if (e.keep == EntryKeep::StatusBlock) {
      // The status block is read only on a read, after the port is closed.
      statusWanted = !write;
      continue;
    }
    const int32_t code = write ? e.writeCode : e.readCode;
    if (code == 0) continue;
    // A write sends only what was read: a copy never read holds no printer values.
    std::vector<BYTE> data;
    std::unique_lock<std::recursive_mutex> copying(store.lock);  // the dialog fills and imports under it
    if (write && (e.keep == EntryKeep::Block32 || e.keep == EntryKeep::Block64)) {
      const uint8_t* copy = store.Block(e.block);
      // A block that is missing or was never read is skipped.
      if (!copy || !store.HoldsData(e.bit)) continue;
      data.assign(copy, copy + ParamStore::BlockSize(e.block));
    } else if (write && e.keep == EntryKeep::Interface) {
      if (!store.HoldsData(e.bit)) continue;
      // Only the first two bytes of the interface copy are sent.
      data.assign(copies.interfaceBlock.begin(), copies.interfaceBlock.begin() + 2);
    } else if (write && e.keep == EntryKeep::Serial) {
      // The head serial is written only after it has been changed.
      if (!store.headSerialChanged) continue;
      data.assign(store.headSerial.begin(), store.headSerial.end());
    }
    copying.unlock();
    Frame frame(code, write ? e.writeSub : e.readSub, data.empty() ? nullptr : data.data(), int32_t(data.size()));
    if (!frame.bytes) continue;
    if (write && e.keep == EntryKeep::Serial) {
      store.headSerialChanged = false;
      restartPending = true;
      Pause(timings.interfaceGapMs);
      Reply unused;
      if (port.link.WritePort(port.handle, port.kind, frame.bytes, frame.length, unused.bytes, unused.length) >= 0)
        return 1;  // the printer restarts now; the port closes with it
      store.failedBlockMask |= e.bit;
      if (!port.Reopen()) return -1;
      continue;
    }
    if (e.keep == EntryKeep::Version) {
      int result = 1;
      if (!ReadVersion(port, e, frame.bytes, frame.length, result)) return result;
      continue;
    }
    // The frame gap is applied before each ordinary exchange.
    Pause(timings.frameGapMs);
    Reply reply;
    const int got = port.link.Transact(port.handle, port.kind, frame.bytes, frame.length, reply.bytes, reply.length,
                                       delay, frame.Rule());
    if (got < 0) {
      store.failedBlockMask |= e.bit;
      if (!port.Reopen()) return -1;
      continue;
    }
    // Busy ends the whole transfer with 0 and marks no bit failed.
    if (reply.Busy()) return 0;
    if (!SameHeader(frame, reply)) {
      // A late reply to this frame must not be taken for the next one's.
      store.failedBlockMask |= e.bit;
      if (!port.Reopen()) return -1;
      continue;
    }
    if (write) {  // a written block's reply, or the status request's, is only compared
      store.failedBlockMask &= ~e.bit;
      continue;
    }
    // The lock is taken only after the exchange, so the dialog is never kept waiting on the
    // printer.
    std::lock_guard<std::recursive_mutex> keeping(store.lock);
    if (KeepEntryReply(e, reply.bytes, size_t(reply.length), store, copies)) {
      store.MarkValid(e.bit);
      store.failedBlockMask &= ~e.bit;
    } else {
      store.failedBlockMask |= e.bit;
    }
  }
  if (escIRequested && !restartPending) {
    escIRequested = false;
    Frame frame(0x1B49, 0);
    Reply reply;
    if (port.link.Transact(port.handle, port.kind, frame.bytes, frame.length, reply.bytes, reply.length, delay,
                           frame.Rule()) < 0) {
      store.failedBlockMask |= kBitEscI;
      return -2;
    }
    if (reply.Busy()) return 0;
  }
  // The restart frame is sent after entering mode 1. restartPending is not cleared here.
  if (restartPending) {
    Frame restart(0x130, 0);
    Reply unused;
    if (!SendModeOn(port.link, 1, port.handle, port.kind) ||
        port.link.WritePort(port.handle, port.kind, restart.bytes, restart.length, unused.bytes, unused.length) < 0) {
      store.failedBlockMask |= kBitRestart;
      return -2;
    }
  }
  // The status read below opens its own link by printer name, so this port is closed first.
  port.Close();
  if (statusWanted) {
    std::array<uint8_t, 256> block{};
    int32_t length = 0;
    CPrinterPort link;
    const int read = link.ReadStatusBlock(printerName.c_str(), block.data(), int32_t(block.size()), &length);
    std::lock_guard<std::recursive_mutex> keeping(store.lock);
    // A read result of 0 leaves failedBlockMask unchanged for the status bit.
    if (read == 1 && KeepStatusBlock(block.data(), size_t(length), store)) {
      store.MarkValid(kBitStatusBlock);
      store.failedBlockMask &= ~kBitStatusBlock;
    } else if (read != 0) {
      // A HID port or a module that answers neither way: no laminator rows.
      store.failedBlockMask |= kBitStatusBlock;
    }
  }
  return 1;
}

int PrinterExchange::ReadBlockOnce(int32_t size) {
  // The block's contents are discarded; only ReadStatusBlock's result code matters to callers.
  std::vector<uint8_t> block(size_t(size), 0);
  int32_t length = 0;
  CPrinterPort link;
  return link.ReadStatusBlock(printerName.c_str(), block.data(), size, &length);
}

// Returns 1 once a 40-byte status read gives 1, and 0 on close or when the retries run out. After
// the first wait, one read is tried without the lock; the retries run under ioLock.
int PrinterExchange::WaitPrinterBack() {
  if (!Pause(timings.restartFirstWaitMs)) return 0;
  if (ReadBlockOnce(40) == 1) return 1;
  plat::CriticalSectionGuard lock(ioLock);
  // The first retry has no pause; for example, 3 retries allow up to 4 reads in all.
  for (int i = 0; i < timings.restartRetries; ++i) {
    if (i > 0 && !Pause(timings.restartRetryMs)) return 0;
    if (ReadBlockOnce(40) == 1) return 1;
  }
  return 0;
}

}  // namespace utility
