/*
 * Carries print-job coordination over a message-mode named pipe named after the printer. A sender
 * connects, writes one UTF-16LE message that ParseJobMessage turns into a JobCommand, and Serve
 * acts on it through the JobPipeHost: it reserves the printer on connect, releases it at the end
 * of a job or on an empty read, shows status texts and temperatures, and answers "StartPrintJob"
 * once the reservation holds. Create must succeed before Run, which loops on one pipe instance
 * until an "Exit" that arrives while the host is closing, or until the wait is aborted.
 * SendPipeExit is the tool's own client, and the last two functions query the spooler queue.
 */
#include "utility/jobpipe.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/pipes.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "printerlink/printerport.h"

namespace utility {

namespace {

// Compares only the first prefix.size() characters, so a text shorter than the prefix compares as
// a whole and fails.
bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A queue opened for reading, closed when it goes.
class OpenedQueue {
 public:
  // An empty name or a failed open leaves the handle null, so get() returns null and Info2 returns
  // an empty buffer.
  explicit OpenedQueue(const std::u16string& name) {
    if (!name.empty() && !OpenPrinterW(name.c_str(), &handle_, nullptr)) handle_ = nullptr;
  }
  ~OpenedQueue() {
    if (handle_) ClosePrinter(handle_);
  }
  HANDLE get() const { return handle_; }
  // The queue's PRINTER_INFO_2W in an owned buffer, or empty.
  std::vector<BYTE> Info2() const {
    std::vector<BYTE> buffer;
    DWORD needed = 0;
    if (!handle_) return buffer;
    // The first call only asks for the size; a size below the structure's means the queue could
    // not be read.
    GetPrinterW(handle_, 2, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_2W)) return buffer;
    buffer.resize(needed);
    if (!GetPrinterW(handle_, 2, buffer.data(), needed, &needed)) buffer.clear();
    return buffer;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace

JobMessage ParseJobMessage(const uint8_t* bytes, size_t length) {
  JobMessage out;
  if (!bytes) return out;
  // At most kJobMessageMax bytes are decoded and the text is cut at the first NUL, so terminated
  // and unterminated messages parse alike.
  std::u16string text = plat::DecodeUtf16Le(bytes, std::min(length, kJobMessageMax));
  if (const size_t nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
  const std::u16string_view view(text);
  if (StartsWith(view, u"UpdateStatus")) {
    out.command = JobCommand::UpdateStatus;
    // Skips the 12 characters of "UpdateStatus" and the separator after them. "UpdateStatus/3/0/"
    // yields 3 and 0; a last field with no closing slash, such as the 7 in "UpdateStatus/5/7", is
    // not read, and at most seven fields are kept.
    size_t at = 13;
    while (at <= view.size() && out.fieldCount < out.fields.size()) {
      const size_t slash = view.find(u'/', at);
      if (slash == std::u16string_view::npos) break;
      out.fields[out.fieldCount++] = plat::ParseLong(view.substr(at, slash - at), 0).value;
      at = slash + 1;
    }
  } else if (StartsWith(view, u"EndPrintJob")) {
    out.command = JobCommand::EndPrintJob;
  } else if (StartsWith(view, u"StartPrintJob")) {
    out.command = JobCommand::StartPrintJob;
  } else if (StartsWith(view, u"Exit")) {
    out.command = JobCommand::Exit;
  }
  return out;
}

std::u16string FormatTemperature(int32_t hundredths) {
  char text[32];
  // Divides by 100 and rounds to two places: 4250 gives "42.50" and -5 gives "-0.05".
  std::snprintf(text, sizeof text, "%.2f", double(hundredths) / 100.0);
  return plat::Utf8ToUtf16(text);
}

std::u16string JobPipeName(std::u16string_view printerName) {
  // For the printer "Card" this gives "\\.\PIPE\CARDUTNAMEDPIPE"; server and sender both build the
  // name here, so they meet whatever case the printer name has.
  return plat::ToUpper(u"\\\\.\\pipe\\" + std::u16string(printerName) + u"UTnamedpipe");
}

// ---- Server -------------------------------------------------------------------

JobPipeServer::JobPipeServer(JobPipeHost& host, std::u16string printerName, Timing timing)
    : host_(host), printerName_(std::move(printerName)), timing_(timing) {}

JobPipeServer::~JobPipeServer() {
  // exchange leaves null behind, so the handle is closed only once and a later Stop or Run finds
  // no pipe.
  if (HANDLE pipe = pipe_.exchange(nullptr)) CloseHandle(pipe);
}

bool JobPipeServer::Create() {
  // Without a printer name there is no pipe name and so no coordination.
  if (printerName_.empty()) return false;
  pipeName_ = JobPipeName(printerName_);
  // Duplex, because the "StartPrintJob" reply goes back on the same instance; blocking mode makes
  // ConnectNamedPipe and ReadFile wait.
  HANDLE pipe = CreateNamedPipeW(pipeName_.c_str(), PIPE_ACCESS_DUPLEX,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                 4096, 4096, 10000, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return false;
  plat::SetPipeClientTimeout(pipe, timing_.clientTimeoutMs);
  pipe_ = pipe;
  return true;
}

void JobPipeServer::Stop() {
  if (HANDLE pipe = pipe_.load()) plat::StopPipeServer(pipe);
}

void JobPipeServer::Run() {
  HANDLE pipe = pipe_.load();
  if (!pipe) return;
  // One buffer serves every connection; Serve zeroes it each time.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kJobMessageMax]);
  exit_ = false;
  while (!exit_) {
    // ERROR_PIPE_CONNECTED means the client connected before this call and counts as a connection;
    // an aborted wait ends the loop; any other error is retried after 10 ms.
    if (!ConnectNamedPipe(pipe, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_OPERATION_ABORTED) break;
      if (error != ERROR_PIPE_CONNECTED) {
        Sleep(10);
        continue;
      }
    }
    // Every connection means a job is under way; a connection that comes
    // while the tree is rebuilt reserves once it is ready.
    if (!host_.Closing() && host_.WaitTreeReady()) host_.Reserve();
    Serve(buffer.get());
    // Flushing first lets the client read any reply before the instance is disconnected and reused
    // for the next client.
    FlushFileBuffers(pipe);
    DisconnectNamedPipe(pipe);
  }
  // Reached after an aborted connect or an accepted "Exit"; in both cases the host is told.
  host_.ServerEnded();
}

void JobPipeServer::Serve(uint8_t* buffer) {
  HANDLE pipe = pipe_.load();
  // Zeroed for each connection: the reply to "StartPrintJob" carries only this message.
  std::fill(buffer, buffer + kJobMessageMax, 0);
  DWORD read = 0;
  // A failed or empty read is treated as a job's end: the reservation taken on connect is released
  // unless the dialog is closing.
  if (!ReadFile(pipe, buffer, DWORD(kJobMessageMax), &read, nullptr) || read == 0) {
    if (!host_.Closing()) host_.Release();
    return;
  }
  const JobMessage message = ParseJobMessage(buffer, read);
  switch (message.command) {
    case JobCommand::UpdateStatus: {
      const auto& f = message.fields;
      const size_t n = message.fieldCount;
      std::u16string mainText, errorText, head, roller;
      if (n >= 1) mainText = host_.StatusText(uint32_t(f[0]));
      // When the second field is 0x45000000, the error text comes from the third field instead, so
      // that value with no third field leaves the error text unknown.
      const bool errorKnown = n >= 2 && (uint32_t(f[1]) != 0x45000000 || n >= 3);
      if (errorKnown) errorText = host_.StatusText(uint32_t(uint32_t(f[1]) == 0x45000000 ? f[2] : f[1]));
      // Fields 4 and 5 are temperatures in hundredths; fields 3 and 6 are not used here.
      if (n >= 5) head = FormatTemperature(f[4]);
      if (n >= 6) roller = FormatTemperature(f[5]);
      // Each pointer is null where its field did not arrive, so the host changes only the texts
      // that this message carries.
      host_.ShowJobStatus(n >= 1 ? &mainText : nullptr, errorKnown ? &errorText : nullptr, n >= 5 ? &head : nullptr,
                          n >= 6 ? &roller : nullptr);
      break;
    }
    case JobCommand::EndPrintJob:
      host_.ClearFirstReadDone();
      if (!host_.Closing()) host_.Release();
      break;
    case JobCommand::StartPrintJob: {
      while (!host_.PrinterReserved() && !host_.Closing()) Sleep(timing_.startJobStepMs);
      DWORD written = 0;
      // The reply is kJobMessageMax bytes: the request as read, followed by zeros.
      WriteFile(pipe, buffer, DWORD(kJobMessageMax), &written, nullptr);
      break;
    }
    case JobCommand::Exit:
      // Only the tool itself ends its server, and only while it closes.
      exit_ = host_.Closing();
      break;
    case JobCommand::Other:
      break;
  }
}

int SendPipeExit(const std::u16string& pipeName, DWORD busyWaitMs) {
  if (pipeName.empty()) return 0;
  // Share mode 0 with OPEN_EXISTING opens only an instance that a running server offers. A busy
  // pipe gets one wait of busyWaitMs and one more try; any other failure returns 0.
  HANDLE h = CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeW(pipeName.c_str(), busyWaitMs)) return 0;
    h = CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
  }
  // Switches the client end to message reads to match the server.
  DWORD mode = PIPE_READMODE_MESSAGE;
  const bool sent = SetNamedPipeHandleState(h, &mode, nullptr, nullptr) && plat::WritePipeText(h, u"Exit/", false);
  CloseHandle(h);
  return sent ? 1 : 0;
}

int IsJobPrinting(const std::u16string& printerName) {
  OpenedQueue queue(printerName);
  const std::vector<BYTE> info = queue.Info2();
  if (info.empty()) return 0;
  // The queue's cJobs bounds how many jobs EnumJobsW lists, starting from the first job.
  const DWORD count = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->cJobs;
  DWORD needed = 0, returned = 0;
  // The first call with no buffer only asks for the size; needed of 0 means there are no jobs.
  EnumJobsW(queue.get(), 0, count, 2, nullptr, 0, &needed, &returned);
  if (needed == 0) return 0;
  std::vector<BYTE> jobs(needed);
  if (!EnumJobsW(queue.get(), 0, count, 2, jobs.data(), needed, &needed, &returned)) return 0;
  const auto* job = reinterpret_cast<const JOB_INFO_2W*>(jobs.data());
  for (DWORD i = 0; i < returned; ++i)
    if (job[i].Status & JOB_STATUS_PRINTING) return 1;
  return 0;
}

int ClassifyPrinterPort(const std::u16string& printerName) {
  if (printerName.empty()) return -1;
  OpenedQueue queue(printerName);
  const std::vector<BYTE> info = queue.Info2();
  if (info.empty()) return -1;
  const WCHAR* port = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pPortName;
  if (!port) return -1;
  printerlink::CPrinterPort link;
  // The port name is read as at most 260 characters; a port classed as HID is folded into -1.
  const int kind = link.ClassifyPort(plat::ViewOf(port, 260));
  return kind == printerlink::kPortHid ? -1 : kind;
}

}  // namespace utility
