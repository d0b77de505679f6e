// Profile (INI) files as GetPrivateProfileString and friends treat them:
// sections and keys compared without case, the first match wins, values
// trimmed of blanks and of one pair of enclosing quotes. Files are read as
// UTF-8, or UTF-16 when they start with a byte-order mark; lines end in
// CR LF, LF or CR; lines starting with ';' are comments. A file name
// without a folder is looked up in plat::SystemFolder(); backslashes in a
// path are folder separators.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

// The value into the buffer, cut to size - 1 units and terminated; returns
// the units copied (size - 1 when cut). A missing file, section or key
// gives the default (trailing blanks removed; "" for nullptr). A null key
// lists the section's keys, a null section all sections: each name
// terminated, then one more NUL; cut lists return size - 2.
DWORD GetPrivateProfileStringW(const WCHAR* section, const WCHAR* key, const WCHAR* defaultValue, WCHAR* buffer,
                               DWORD size, const WCHAR* fileName);
// The value as a number: blanks, a sign, then "0x" hexadecimal or decimal
// digits up to the first other character (0 without digits; wraps modulo
// 2^32). The default when the key is missing or empty.
UINT GetPrivateProfileIntW(const WCHAR* section, const WCHAR* key, INT defaultValue, const WCHAR* fileName);
// Sets key = value in the section (made at the end when missing, the file
// too). A null value deletes the key, a null key the whole section. The
// file keeps its other lines and its encoding; it is replaced atomically,
// and writers in one folder are serialised. FALSE when the file cannot be
// written (last error set).
BOOL WritePrivateProfileStringW(const WCHAR* section, const WCHAR* key, const WCHAR* value, const WCHAR* fileName);

namespace plat {

// The same look-ups over a file's bytes (no files touched).
std::u16string DecodeTextFileBytes(std::string_view bytes);
std::optional<std::u16string> ProfileValue(std::u16string_view fileText, std::u16string_view section,
                                           std::u16string_view key);
// Section names (null section) or the keys of one section, in file order.
std::vector<std::u16string> ProfileNames(std::u16string_view fileText, const std::u16string_view* section);

}  // namespace plat
