/*
 * Plays the script held in ScriptedPipe's public fields. Each call first logs its arguments, then
 * takes the next scripted outcome from the front of its queue, or succeeds once that queue is
 * empty. Reads hand back the single reply, and Sleep and WaitForPipe only record their times.
 */
#include "testing/scriptedpipe.h"

#include <cstring>

#include "platform/errors.h"

namespace vtest {

// Low byte first for each code unit, so 'A' (0x41) becomes 41 00.
std::vector<BYTE> ScriptedPipe::Utf16Le(std::u16string_view text) {
  std::vector<BYTE> bytes;
  for (char16_t c : text) {
    bytes.push_back(BYTE(c & 0xFF));
    bytes.push_back(BYTE(c >> 8));
  }
  return bytes;
}

HANDLE ScriptedPipe::Open(const WCHAR* name, DWORD* error) {
  ++openCount;
  names.emplace_back(name ? name : u"");
  DWORD result = kConnect;
  if (!opens.empty()) {
    result = opens.front();
    opens.pop_front();
  }
  // A scripted error code is passed out through *error and the open returns null; a connected open
  // returns the address of token_ as its handle.
  if (result != kConnect) {
    *error = result;
    return nullptr;
  }
  return &token_;
}

bool ScriptedPipe::WaitForPipe(const WCHAR*, DWORD milliseconds) {
  waitTimeouts.push_back(milliseconds);
  if (waits.empty()) return true;
  const bool ok = waits.front();
  waits.pop_front();
  return ok;
}

bool ScriptedPipe::SetMessageMode(HANDLE) { return messageMode; }

bool ScriptedPipe::Write(HANDLE, const void* bytes, DWORD count) {
  const BYTE* b = static_cast<const BYTE*>(bytes);
  written.emplace_back(b, b + count);
  return writeOk;
}

bool ScriptedPipe::Read(HANDLE, void* buffer, DWORD size, DWORD* read) {
  readSizes.push_back(size);
  if (!reply) {
    SetLastError(ERROR_BROKEN_PIPE);
    return false;
  }
  // A reply larger than the caller's buffer copies nothing and fails with ERROR_MORE_DATA.
  if (reply->size() > size) {
    SetLastError(ERROR_MORE_DATA);
    return false;
  }
  std::memcpy(buffer, reply->data(), reply->size());
  if (read) *read = DWORD(reply->size());
  return true;
}

void ScriptedPipe::Close(HANDLE) { ++closeCount; }

void ScriptedPipe::Sleep(DWORD milliseconds) { sleeps.push_back(milliseconds); }

}  // namespace vtest
