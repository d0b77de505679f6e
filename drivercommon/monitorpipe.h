// Client of the status monitor's pipe: one NUL-terminated UTF-16LE message
// per connection, answered with "IDOK" or "FAIL" when a reply is wanted.
#pragma once
#include "platform/types.h"

namespace dc {

inline constexpr char16_t kMonitorPipeName[] = u"\\\\.\\pipe\\Tavrolinnamedpipe";

// What the client needs of a pipe; the platform's named pipes by default,
// a scripted stand-in in tests. Sleeps and waits go through it as well.
class PipeTransport {
 public:
  virtual ~PipeTransport() = default;
  // A connection, or null with *error set (ERROR_FILE_NOT_FOUND,
  // ERROR_PIPE_BUSY, ...).
  virtual HANDLE Open(const WCHAR* name, DWORD* error) = 0;
  // Waits until the pipe can take a client; false when it cannot.
  virtual bool WaitForPipe(const WCHAR* name, DWORD milliseconds) = 0;
  virtual bool SetMessageMode(HANDLE pipe) = 0;
  virtual bool Write(HANDLE pipe, const void* bytes, DWORD count) = 0;
  // One message of at most `size` bytes.
  virtual bool Read(HANDLE pipe, void* buffer, DWORD size, DWORD* read) = 0;
  virtual void Close(HANDLE pipe) = 0;
  virtual void Sleep(DWORD milliseconds) = 0;
};

PipeTransport& PlatformPipeTransport();

// TRUE only when a reply was asked for and it reads "IDOK"; FALSE in every
// other case, also for a message delivered without asking for a reply.
// A missing monitor is retried 5 times 100 ms apart; a busy one is waited
// for (up to 20 s a time) at most 5 times.
BOOL SendMonitorMessage(const WCHAR* message, BOOL wantReply);
BOOL SendMonitorMessage(PipeTransport& transport, const WCHAR* message, BOOL wantReply);

}  // namespace dc
