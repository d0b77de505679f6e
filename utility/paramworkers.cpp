/*
 * Runs the dialog's printer operations: reading and writing parameters, maintenance commands, and
 * reading and writing the customer text. Each operation counts itself busy through an Operation
 * for its whole run. It takes the exchange's ioLock through AcquireIo and releases it before any
 * error box. TransferBlocks results map as follows: -1 is a lost connection, 0 a busy interface,
 * and 1 or -2 a good write. Failures clear firstReadDone, so a later write asks for a fresh read.
 * A write or a maintenance command ends by calling ReadParams, whose own Operation nests inside
 * the caller's.
 */
#include "utility/paramworkers.h"

#include "platform/handles.h"
#include "printerlink/command.h"
#include "utility/paramimport.h"
#include "utility/toolmessages.h"

namespace utility {

namespace {

constexpr char16_t kFactoryWarning[] =
    u"Current EDS Type is \"Factory EDS\". If you write printer now, it will change the parameters that used in "
    u"printer setting restoring. Click \"OK\" to continue, and \"Cancel\" to exit. ";

// One operation's share of the dialog's busy count.
class Operation {
 public:
  // Begins the busy count on construction and ends it on destruction, so each return path of a
  // worker ends its share.
  explicit Operation(WorkerHost& host) : host_(host) { host_.BeginOperation(); }
  ~Operation() { host_.EndOperation(); }

 private:
  WorkerHost& host_;
};

}  // namespace

// A manual-reset event that starts unsignaled. ReadParams sets it, and WriteParams resets it
// around its own read.
ParamWorkers::ParamWorkers(WorkerHost& host, PrinterExchange& exchange)
    : readDone(CreateEventW(nullptr, TRUE, FALSE, nullptr)), host_(host), x_(exchange) {}

ParamWorkers::~ParamWorkers() { CloseHandle(readDone); }

void ParamWorkers::Error(const char16_t* text) { host_.Box(text, u"Error", MB_OK | MB_ICONERROR); }

// Returns true while holding ioLock and false without it, after waiting out any printer
// reservation. It gives up once the host is closing.
bool ParamWorkers::AcquireIo() {
  for (;;) {
    if (host_.PrinterReserved()) host_.WaitJobEnded();
    if (host_.Closing()) return false;
    EnterCriticalSection(&x_.ioLock);
    // A job may have taken the printer while this thread waited for the lock.
    if (!host_.PrinterReserved()) return true;
    LeaveCriticalSection(&x_.ioLock);
  }
}

void ParamWorkers::ReleaseIo() { LeaveCriticalSection(&x_.ioLock); }

void ParamWorkers::ReadParams() {
  Operation op(host_);
  reading = true;
  // -3 matches none of the error cases, so when the io lock cannot be had, no box is shown, yet
  // the list is still filled and readDone set.
  int result = -3;
  if (AcquireIo()) {
    uint64_t mask;
    // The first read, and any read after a failed one, asks for every block. Later reads ask for
    // the group's blocks plus those that failed before.
    if (!allBlocksRead) {
      mask = host_.AllBlocksMask();
      allBlocksRead = true;
    } else {
      // Entries that failed before are fetched again with the group.
      mask = host_.GroupReadMask() | (host_.AllBlocksMask() & x_.store.failedBlockMask);
    }
    result = x_.TransferBlocks(0, mask, 0);
    // Any result other than -1 or 0 counts as a read, -2 included.
    x_.store.firstReadDone = result != -1 && result != 0;
    if (!x_.store.firstReadDone) allBlocksRead = false;
    ReleaseIo();
  }
  // The boxes come after ReleaseIo, so the io lock is not held while a box waits.
  if (result == -1) Error(kConnectionLost);
  if (result == 0) Error(kInterfaceBusy);
  host_.FillList();
  SetEvent(readDone);
  reading = false;
}

void ParamWorkers::WriteParams() {
  Operation op(host_);
  // Cleared first, so it is true only after this call's transfer returned 1 or -2.
  writeDone = false;
  // Asked before the lock is taken: the box needs the dialog's thread.
  if (factoryMenuSelected && host_.Box(kFactoryWarning, u"Warning", MB_OKCANCEL | MB_ICONWARNING) != IDOK) return;
  if (!AcquireIo()) return;
  uint64_t mask;
  // Values come from the list unless an imported configuration waits and writePresentOnly is off.
  // In that case the import's mask is used and zeroed, so it is not written twice.
  if (!x_.store.configImported || writePresentOnly) {
    // A job that ended while this write waited asked for a fresh read: the
    // group's values are not known to be the printer's any more.
    if (!x_.store.firstReadDone) {
      ReleaseIo();
      host_.Box(kReadFirst, nullptr, MB_OK);
      return;
    }
    // A refused collect writes nothing.
    if (!host_.CollectList()) {
      ReleaseIo();
      return;
    }
    mask = host_.GroupWriteMask();
  } else {
    mask = x_.store.importWriteMask;
    x_.store.importWriteMask = 0;
  }
  const int result = x_.TransferBlocks(1, mask, x_.timings.writeDelayMs);
  if (result == 1 || result == -2) writeDone = true;
  if (result == 1 || result == -2) host_.ClearImportedConfig();
  // After a lost connection, the next write needs a fresh read.
  if (result == -1) x_.store.firstReadDone = false;
  ReleaseIo();
  if (result == -1) Error(kConnectionLost);
  if (result == 0) Error(kInterfaceBusy);
  if (result != 1 && result != -2) return;
  if (x_.restartPending) {
    x_.WaitPrinterBack();
    x_.restartPending = false;
  }
  // ReadParams sets readDone, and the reset after it leaves the event unsignaled once the write
  // returns. Only a read run on its own leaves it set.
  ResetEvent(readDone);
  ReadParams();
  ResetEvent(readDone);
}

// Puts the printer into printer mode, sends one command frame and leaves printer mode. If that
// succeeds, it waits for the printer to come back and then reads again.
void ParamWorkers::Maintenance(int32_t command) {
  Operation op(host_);
  if (!AcquireIo()) return;
  int64_t handle = printerlink::kNoPortHandle;
  printerlink::PortKind kind = 0;
  if (!x_.EnterPrinterMode(handle, kind)) {
    x_.store.firstReadDone = false;
    ReleaseIo();
    return;
  }
  BYTE* frame = nullptr;
  int32_t frameLength = 0;
  printerlink::BuildPrinterCommand(command, 0, nullptr, 0, frame, frameLength);
  printerlink::CPrinterPort link;
  // Stays kConnectionLost when no frame was built or the port did not open.
  const char16_t* failure = kConnectionLost;
  if (frame && link.OpenPrinterPort(x_.printerName.c_str(), handle, kind, nullptr, 0, 3, 0) == 1) {
    BYTE* reply = nullptr;
    int32_t replyLength = 0;
    const int got = link.TransactAndClose(handle, kind, frame, frameLength, reply, replyLength, 0,
                                          printerlink::ReplyRuleOf(frame, frameLength));
    // A negative result means the connection was lost, and a one-byte 'E' reply means the
    // interface is busy. Anything else is success.
    failure = got < 0 ? kConnectionLost : (replyLength == 1 && reply[0] == 'E') ? kInterfaceBusy : nullptr;
    delete[] reply;
  }
  delete[] frame;
  handle = printerlink::kNoPortHandle;
  x_.LeavePrinterMode(handle, kind);
  if (failure) {
    x_.store.firstReadDone = false;
    ReleaseIo();
    Error(failure);
    return;
  }
  ReleaseIo();
  if (x_.WaitPrinterBack()) {
    ReadParams();
  } else {
    x_.store.firstReadDone = false;
    Error(kPrinterNotBack);
  }
}

// The command sent depends on serviceMode.
void ParamWorkers::RestorePrinter() { Maintenance(serviceMode ? 0x245 : 0x240); }

void ParamWorkers::ClearCleanInfo() { Maintenance(0x252); }

// The record starts zeroed and is shown even when the io lock was not had or the read failed.
void ParamWorkers::ReadCustomerText() {
  Operation op(host_);
  CustomerTextRecord record{};
  if (AcquireIo()) {
    BYTE* frame = nullptr;
    int32_t frameLength = 0;
    printerlink::BuildPrinterCommand(0x52, 't', nullptr, 0, frame, frameLength);
    printerlink::CPrinterPort link;
    int64_t handle = printerlink::kNoPortHandle;
    printerlink::PortKind kind = 0;
    if (link.OpenPrinterPort(x_.printerName.c_str(), handle, kind, nullptr, 0, 3, 0) != 1) {
      x_.store.firstReadDone = false;
    } else {
      BYTE* reply = nullptr;
      int32_t replyLength = 0;
      const int got = link.TransactAndClose(handle, kind, frame, frameLength, reply, replyLength, 0,
                                            printerlink::ReplyRuleOf(frame, frameLength));
      // A busy reply leaves failedBlockMask as it was. A good parse clears the customer-text bit,
      // and any other failure sets it.
      const bool busy = replyLength == 1 && reply[0] == 'E';
      if (got >= 0 && !busy && ParseCustomerReply(reply, size_t(replyLength), record)) {
        x_.store.failedBlockMask &= ~uint64_t(kBitCustomerText);
      } else if (!busy) {
        x_.store.failedBlockMask |= kBitCustomerText;
      }
      delete[] reply;
    }
    delete[] frame;
    ReleaseIo();
  }
  host_.ShowCustomerText(record);
}

// The frame is built before the io lock is taken, and a failed build returns false with no box.
// Nothing is shown when the io lock cannot be had.
bool ParamWorkers::WriteCustomerText(const CustomerTextRecord& record) {
  Operation op(host_);
  BYTE* frame = nullptr;
  int32_t frameLength = 0;
  if (printerlink::BuildPrinterCommand(0x57, 't', record.data(), int32_t(record.size()), frame, frameLength) <= 0)
    return false;
  const char16_t* failure = nullptr;
  bool restarted = false;
  if (AcquireIo()) {
    printerlink::CPrinterPort link;
    int64_t handle = printerlink::kNoPortHandle;
    printerlink::PortKind kind = 0;
    BYTE* unused = nullptr;
    int32_t written = 0;
    if (link.OpenPrinterPort(x_.printerName.c_str(), handle, kind, nullptr, 0, 3, 0) != 1) {
      failure = kConnectionLost;
    } else if (link.WritePort(handle, kind, frame, frameLength, unused, written) < 0) {
      link.ClosePrinterPort(handle, kind, 0);
      failure = kConnectionLost;
    } else {
      // A fixed byte sequence sent after the record. The function returns true only when this
      // sequence was written.
      static const BYTE kRestart[23] = {0x1D, 0x1A, 0x1B, 0x1C, 0x1D, 'M', 'O', 'D', 'E', 0x01, 0x1D, 0x01,
                                        0x30, 0x1D, 0x1A, 0x1B, 0x1C, 0x1D, 'M', 'O', 'D', 'E', 0x02};
      if (link.WriteAndClose(handle, kind, kRestart, sizeof kRestart, unused, written) < 0)
        failure = kConnectionLost;
      else
        restarted = true;
    }
    if (restarted) x_.WaitPrinterBack();  // re-enters the lock this thread holds
    ReleaseIo();
  }
  delete[] frame;
  if (failure) host_.Box(failure, nullptr, MB_OK);  // captioned with the program's name
  return restarted;
}

}  // namespace utility
