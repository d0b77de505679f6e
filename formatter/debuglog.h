// The debug log: each entry goes to the debugger output and is appended to
// "log.txt" in "VARNEL/Config" under the public folder, the file the driver
// common library's log writes (its code keeps the file). The folder is never
// created; where it is missing nothing is written.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/types.h"

namespace fm {

// 1 when the text was formatted completely, 0 when it was cut or nothing was
// logged.
int DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Wide printf: %s and %ls take UTF-16 text, %hs and %S narrow text. At most
// 260 UTF-16 units.
int DebugLogW(const WCHAR* format, ...);
void AppendDebugLog(const void* bytes, size_t count);
int DeleteDebugLog();
int GetWindowsVersionClass();
// Converts to the OEM code page (UTF-8 here); the destination holds the
// text, its terminator and one more zero byte. The bytes used, or 0 when it
// does not fit.
size_t ToOemText(char* destination, size_t capacity, const WCHAR* text);
// The text after the last separator, or the whole path.
const char* FileNameOf(const char* path);

// Formats UTF-16 printf-style into at most capacity - 1 units; false when
// the text was cut.
bool FormatWide(WCHAR* out, size_t capacity, const WCHAR* format, va_list args);

}  // namespace fm
