/*
 * Runs the status poll's thread. Run waits on a manual-reset event for the poll interval or a
 * Wake, skips the exchange while a print job holds the printer, and otherwise calls PollOnce,
 * which sends the status request under the exchange's I/O lock. The 32-byte reply, or a zeroed or
 * busy reply built here, is stored under mutex_ for Reply and turned into a StatusView for the
 * host. Wake and Run share requested_, so each BeginBusy that Wake starts is ended by one EndBusy
 * in Run.
 */
#include "utility/statuspoll.h"

#include "drivercommon/statustext.h"
#include "platform/handles.h"
#include "printerlink/command.h"
#include "utility/jobpipe.h"

namespace utility {

namespace {
// Most significant byte first: 45 00 00 00 gives 0x45000000.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
// Little-endian, then taken as signed: FF FF gives -1.
int16_t Le16s(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
}  // namespace

std::u16string StatusCodeText(uint32_t code, const TextCatalog& catalog) {
  const uint8_t third = uint8_t(code >> 8 * 2);
  // A zeroed reply gives code 0 and so "No Printer". The busy code 0x570003 also has first byte 0,
  // but its third byte is 'W', so it goes on to the lookups.
  if ((code >> 24) == 0 && third != 'E' && third != 'W') return u"No Printer";
  std::u16string text;
  if (dc::LookupStatusText(code, text)) return text;
  if (const auto* builtIn = catalog.Find(code)) return std::u16string(*builtIn);
  return u"";
}

StatusView ViewStatusReply(const std::array<uint8_t, 32>& r, const TextCatalog& catalog) {
  StatusView v;
  v.headTemperature = FormatTemperature(Le16s(&r[6]));
  v.rollerTemperature = FormatTemperature(Le16s(&r[10]));
  v.mainText = StatusCodeText(Be32(&r[12]), catalog);
  const uint32_t error = Be32(&r[20]);
  v.errorText = StatusCodeText(error == 0x45000000 ? Be32(&r[24]) : error, catalog);
  return v;
}

// The event is manual-reset and starts unsignalled, so Run must reset it after each wake.
StatusPoll::StatusPoll(StatusPollHost& host, PrinterExchange& exchange, const TextCatalog& catalog)
    : host_(host), exchange_(exchange), catalog_(catalog), wake_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

StatusPoll::~StatusPoll() { CloseHandle(wake_); }

std::array<uint8_t, 32> StatusPoll::Reply() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reply_;
}

void StatusPoll::Wake() {
  if (!host_.Closing() && !requested_.exchange(true)) host_.BeginBusy();
  SetEvent(wake_);
}

void StatusPoll::Run() {
  while (!host_.Closing()) {
    bool woken = false;
    if (WaitForSingleObject(wake_, DWORD(exchange_.timings.pollMs)) == WAIT_OBJECT_0) {
      ResetEvent(wake_);
      // Takes the request Wake counted; when there was one, this pass owes its EndBusy.
      woken = requested_.exchange(false);
      if (host_.Closing()) {
        if (woken) host_.EndBusy();
        break;
      }
    }
    // No poll while a job holds the printer; after the wait, the loop waits again before it polls.
    if (host_.PrinterReserved()) {
      host_.WaitJobEnded();
      if (woken) host_.EndBusy();
      continue;
    }
    PollOnce();
    if (woken) host_.EndBusy();
  }
  // A request that was counted but never taken before the loop ended still gets its EndBusy.
  if (requested_.exchange(false)) host_.EndBusy();
}

void StatusPoll::PollOnce() {
  static const BYTE kRequest[8] = {0x1C, 0x41, 0x50, 0x00, 0, 0, 0, 0};
  // Stays zeroed when the port does not open or the exchange fails, so both codes then read "No
  // Printer".
  std::array<uint8_t, 32> reply{};
  bool busy = false;
  {
    plat::CriticalSectionGuard lock(exchange_.ioLock);
    // A job may have taken the printer while this thread waited for the lock.
    if (host_.Closing() || host_.PrinterReserved()) return;
    printerlink::CPrinterPort link;
    int64_t handle = printerlink::kNoPortHandle;
    printerlink::PortKind kind = 0;
    if (link.OpenPrinterPort(exchange_.printerName.c_str(), handle, kind, nullptr, 0, 3, 0) == 1) {
      BYTE* bytes = nullptr;
      int32_t length = 0;
      const int got = link.TransactAndClose(handle, kind, kRequest, sizeof kRequest, bytes, length, 0,
                                            printerlink::ReplyRuleOf(kRequest, sizeof kRequest));
      if (got < 0) {
        host_.ClearFirstReadDone();
      } else if (length == 1 && bytes[0] == 'E') {
        busy = true;
      } else if (!ParseStatusReply(bytes, size_t(length), reply)) {
        // Another command's reply, or one too short to be this one's.
        host_.ClearFirstReadDone();
      }
      delete[] bytes;
    }
  }
  // The pause runs after the I/O lock is released. The reply then carries only the busy code,
  // big-endian in the error field, so the main text reads "No Printer".
  if (busy) {
    exchange_.Pause(exchange_.timings.busyPauseMs);
    reply.fill(0);
    reply[20] = uint8_t(kBusyStatusCode >> 24);
    reply[21] = uint8_t(kBusyStatusCode >> 16);
    reply[22] = uint8_t(kBusyStatusCode >> 8);
    reply[23] = uint8_t(kBusyStatusCode);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_ = reply;
  }
  host_.ShowStatus(ViewStatusReply(reply, catalog_));
}

}  // namespace utility
