/*
 * Sends one text message to the status monitor over a named pipe and, when asked, checks its
 * reply. SendMonitorMessage opens the pipe through a PipeTransport, retrying a missing or busy
 * pipe, and switches it to message mode. It writes the message as UTF-16LE with its NUL and reads
 * one reply. The platform transport is a single function-local instance shared by every caller;
 * tests pass their own transport to the second overload.
 */
#include "drivercommon/monitorpipe.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/pipes.h"
#include "platform/text.h"

namespace dc {

namespace {

constexpr int kMaxRetries = 5;
constexpr DWORD kRetryDelay = 100;
constexpr DWORD kBusyWait = 20000;
constexpr DWORD kReplyBuffer = 512;
constexpr DWORD kReplyRead = 256;

class PlatformTransport final : public PipeTransport {
 public:
  HANDLE Open(const WCHAR* name, DWORD* error) override {
    HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Both invalid forms become null, the only failure value the caller tests.
    if (h == INVALID_HANDLE_VALUE || h == nullptr) {
      *error = GetLastError();
      return nullptr;
    }
    return h;
  }
  bool WaitForPipe(const WCHAR* name, DWORD milliseconds) override { return WaitNamedPipeW(name, milliseconds); }
  bool SetMessageMode(HANDLE pipe) override {
    DWORD mode = PIPE_READMODE_MESSAGE;
    return SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
  }
  bool Write(HANDLE pipe, const void* bytes, DWORD count) override {
    DWORD written = 0;
    return WriteFile(pipe, bytes, count, &written, nullptr) && written == count;
  }
  bool Read(HANDLE pipe, void* buffer, DWORD size, DWORD* read) override {
    return ReadFile(pipe, buffer, size, read, nullptr);
  }
  void Close(HANDLE pipe) override { CloseHandle(pipe); }
  void Sleep(DWORD milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
};

// Closes the connection on every way out.
struct Connection {
  PipeTransport& transport;
  HANDLE handle;
  ~Connection() { transport.Close(handle); }
};

}  // namespace

PipeTransport& PlatformPipeTransport() {
  // Created on first use and shared by every caller.
  static PlatformTransport transport;
  return transport;
}

BOOL SendMonitorMessage(const WCHAR* message, BOOL wantReply) {
  return SendMonitorMessage(PlatformPipeTransport(), message, wantReply);
}

BOOL SendMonitorMessage(PipeTransport& transport, const WCHAR* message, BOOL wantReply) {
  if (!message) return FALSE;
  HANDLE handle = nullptr;
  int retries = 0;
  // One counter serves both errors, so there are at most 5 retries in all however they mix; any
  // other open error ends the call at once.
  for (;;) {
    DWORD error = 0;
    handle = transport.Open(kMonitorPipeName, &error);
    if (handle) break;
    if (error == ERROR_FILE_NOT_FOUND) {
      if (retries >= kMaxRetries) return FALSE;
      ++retries;
      transport.Sleep(kRetryDelay);
    } else if (error == ERROR_PIPE_BUSY) {
      // Counted as well: a monitor that stays busy must not hold us forever.
      if (retries >= kMaxRetries) return FALSE;
      ++retries;
      if (!transport.WaitForPipe(kMonitorPipeName, kBusyWait)) return FALSE;
    } else {
      return FALSE;
    }
  }
  // Declared right after a successful open, so every return below closes the handle.
  Connection connection{transport, handle};
  if (!transport.SetMessageMode(handle)) return FALSE;

  std::string bytes;
  try {
    bytes = plat::EncodeUtf16Le(plat::ViewOf(message, SIZE_MAX));
  } catch (...) {
    return FALSE;
  }
  // The encoded text has no terminator; two zero bytes add the UTF-16 NUL that ends the message.
  bytes.append(2, '\0');
  // The size check keeps the DWORD cast from truncating.
  if (bytes.size() > 0xFFFFFFFFu || !transport.Write(handle, bytes.data(), DWORD(bytes.size()))) return FALSE;
  if (!wantReply) return FALSE;

  BYTE reply[kReplyBuffer] = {};
  DWORD read = 0;
  // At most 256 bytes are read into a zeroed 512-byte buffer, so a short reply is compared against
  // zeros past what was read.
  if (!transport.Read(handle, reply, kReplyRead, &read)) return FALSE;
  // "IDOK" and its NUL in UTF-16LE; any other reply gives FALSE.
  static const BYTE kIdOk[10] = {'I', 0, 'D', 0, 'O', 0, 'K', 0, 0, 0};
  return std::memcmp(reply, kIdOk, sizeof kIdOk) == 0 ? TRUE : FALSE;
}

}  // namespace dc
