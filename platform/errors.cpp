/*
 * Keeps a per-thread Windows-style last error with an optional cause string, and turns them into
 * messages. SetLastError clears the cause, while SetLastErrorAt and SetLastErrorBecause set the
 * number and the cause together. LastErrorReason prefers the cause, then the text for the number,
 * and the number appears in every result.
 */
#include "platform/errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
// Per thread, so each thread sees only its own calls' errors.
thread_local DWORD t_lastError = 0;
// The cause of t_lastError ("" when none). A plain array: SetLastError runs
// in destructors after the thread's own objects are gone.
thread_local char t_cause[1024];

// The errno value a Windows error stands for; 0 for the spooler's own.
int ErrnoOf(DWORD error) {
  // Several Windows numbers share one errno, so either of them gives the same text.
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_WRITE_FAULT: return EIO;
    case ERROR_NOT_SUPPORTED: return ENOTSUP;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_SEM_TIMEOUT:
    case ERROR_TIMEOUT: return ETIMEDOUT;
    case ERROR_BUSY:
    case ERROR_PIPE_BUSY: return EBUSY;
    case ERROR_OPERATION_ABORTED: return ECANCELED;
    default: return 0;
  }
}
}  // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD error) {
  t_lastError = error;
  t_cause[0] = '\0';
}

namespace plat {

std::string ErrorText(DWORD error) {
  // Numbers with an errno counterpart take the C library's words. A number known to neither list
  // gives an empty string, which LastErrorReason turns into the bare number.
  if (const int e = ErrnoOf(error)) return std::strerror(e);
  switch (error) {
    case ERROR_SUCCESS: return "no error";
    case ERROR_INVALID_HANDLE: return "the handle is not valid";
    case ERROR_INVALID_DATA: return "the data is not valid";
    case ERROR_PRINT_CANCELLED: return "the job was deleted";
    case ERROR_INVALID_PARAMETER: return "a bad name or value";
    case ERROR_INSUFFICIENT_BUFFER: return "the buffer is too small";
    case ERROR_INVALID_NAME: return "the name is not valid";
    case ERROR_INVALID_LEVEL: return "the level is not offered";
    case ERROR_MOD_NOT_FOUND: return "the module cannot be loaded";
    case ERROR_PROC_NOT_FOUND: return "the module lacks the function";
    case ERROR_NO_MORE_ITEMS: return "no more items";
    case ERROR_CAN_NOT_COMPLETE: return "the call cannot be completed";
    case ERROR_FILE_CORRUPT: return "damaged state";
    case ERROR_UNKNOWN_PORT: return "no such port";
    case ERROR_INVALID_PRINTER_NAME: return "no such printer";
    case ERROR_PRINTER_ALREADY_EXISTS: return "the printer exists";
    case ERROR_INVALID_DATATYPE: return "the data type is not offered";
    case ERROR_INVALID_FORM_NAME: return "no such form";
    case ERROR_PRINTER_DELETED: return "the printer was deleted";
    case ERROR_SPL_NO_STARTDOC: return "no document is open";
    default: return {};
  }
}

void SetLastErrorAt(DWORD error, const std::filesystem::path& path, int errnoValue) {
  // An errnoValue of 0 is reported as EIO, so the message always has a reason after the path.
  SetLastErrorBecause(error, path.string() + ": " + std::strerror(errnoValue ? errnoValue : EIO));
}

void SetLastErrorBecause(DWORD error, std::string reason) {
  t_lastError = error;
  // The cause is cut to 1023 bytes and then backed off over UTF-8 continuation bytes (10xxxxxx),
  // so a character cut at the limit is dropped whole instead of split.
  size_t n = std::min(reason.size(), sizeof t_cause - 1);
  while (n < reason.size() && n > 0 && (static_cast<unsigned char>(reason[n]) & 0xC0) == 0x80) --n;  // whole characters
  std::memcpy(t_cause, reason.data(), n);
  t_cause[n] = '\0';
}

std::string LastErrorReason() {
  const std::string number = "error " + std::to_string(t_lastError);
  const std::string text = t_cause[0] ? std::string(t_cause) : ErrorText(t_lastError);
  // With no text this gives "error 4242"; otherwise the text is followed by the number in
  // parentheses.
  return text.empty() ? number : text + " (" + number + ")";
}

}  // namespace plat
