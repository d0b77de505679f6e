// A pipe transport that plays a script: what each open reports, whether
// waits and writes succeed, and the reply (or an early close). It records
// what the client did; sleeps and waits take no time.
#pragma once
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "drivercommon/monitorpipe.h"

namespace vtest {

class ScriptedPipe : public dc::PipeTransport {
 public:
  static constexpr DWORD kConnect = 0;

  // Script. Opens beyond `opens` connect; waits beyond `waits` succeed.
  std::deque<DWORD> opens;  // an error code, or kConnect
  std::deque<bool> waits;
  bool messageMode = true;
  bool writeOk = true;
  // The reply message; nullopt: the server closes before replying.
  std::optional<std::vector<BYTE>> reply;

  // Record.
  int openCount = 0;
  int closeCount = 0;
  std::vector<DWORD> sleeps;        // milliseconds
  std::vector<DWORD> waitTimeouts;  // milliseconds
  std::vector<std::u16string> names;
  std::vector<std::vector<BYTE>> written;
  std::vector<DWORD> readSizes;

  // A reply of these characters as UTF-16LE, with no terminator.
  static std::vector<BYTE> Utf16Le(std::u16string_view text);

  HANDLE Open(const WCHAR* name, DWORD* error) override;
  bool WaitForPipe(const WCHAR* name, DWORD milliseconds) override;
  bool SetMessageMode(HANDLE pipe) override;
  bool Write(HANDLE pipe, const void* bytes, DWORD count) override;
  bool Read(HANDLE pipe, void* buffer, DWORD size, DWORD* read) override;
  void Close(HANDLE pipe) override;
  void Sleep(DWORD milliseconds) override;

 private:
  int token_ = 0;
};

}  // namespace vtest
