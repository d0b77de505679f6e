// The driver's debug log: entries go to the debugger output and are
// appended to "log.txt" in "VARNEL/Config" under the public folder. The
// folders are never created; where they are missing nothing is written.
// The format library's log writes the same file by the same rules.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/types.h"

namespace dc {

// Formats one entry (growing its buffer from 1024 characters, at most ten
// times) and logs it: the debugger gets the text and CR LF, the file the
// text, CR LF, a second CR LF as far as it fits in 1024 bytes, and a zero
// byte. TRUE when the text was formatted in full; FALSE for a null format,
// a failed allocation or a text cut at the last size (still logged).
BOOL DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
BOOL DebugLogV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Appends the bytes to the log file; nothing happens when it cannot be
// opened. Each folder below the public folder and the file itself are
// opened without following links; the file must be a regular file.
void AppendDebugLog(const char* bytes, size_t count);

// Deletes the log file (a link in its place is removed, not followed).
BOOL DeleteDebugLog();

// The second CR LF (within 1024 bytes with the terminator) and the write of
// a formatted entry; for the wide front end of the format library's log.
void FinishLogEntry(std::string& text);

// "<public>/VARNEL/Config/log.txt" in UTF-8; nullopt when the public
// folder is unknown (PUBLIC unset) or the path does not fit in 260 bytes.
std::optional<std::string> DebugLogPath();

}  // namespace dc
