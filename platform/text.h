// Wide text (UTF-16, char16_t) and the helpers the system needs around it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace plat {

// UTF-16 <-> UTF-8. Unpaired surrogates and malformed UTF-8 become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// Windows-1252 ("the ANSI code page"): characters it lacks become '?'.
std::string Utf16ToAnsi(std::u16string_view text);
std::u16string AnsiToUtf16(std::string_view text);

// Length of a terminated wide string, never reading past max units.
size_t WcsLen(const WCHAR* text, size_t max = SIZE_MAX);
// The text of a fixed wide array up to its terminator or its end.
inline std::u16string_view ViewOf(const WCHAR* text, size_t max) {
  return text ? std::u16string_view(text, WcsLen(text, max)) : std::u16string_view();
}
template <size_t N>
std::u16string_view ViewOf(const WCHAR (&array)[N]) {
  return ViewOf(array, N);
}

// Copies into a fixed array of cap units: cut to cap-1 units, always
// terminated, never written past the end. Returns the units copied.
size_t CopyBounded(WCHAR* dst, size_t cap, std::u16string_view src);
size_t CopyBounded(char* dst, size_t cap, std::string_view src);
template <size_t N>
size_t CopyBounded(WCHAR (&dst)[N], std::u16string_view src) {
  return CopyBounded(dst, N, src);
}
template <size_t N>
size_t CopyBounded(char (&dst)[N], std::string_view src) {
  return CopyBounded(dst, N, src);
}

// Upper-case fold of one unit as Windows compares names (ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic basic letters).
WCHAR FoldCase(WCHAR c);
// <0, 0, >0 comparing both texts after folding.
int CompareNoCase(std::u16string_view a, std::u16string_view b);
inline bool EqualNoCase(std::u16string_view a, std::u16string_view b) { return CompareNoCase(a, b) == 0; }
int CompareNoCase(std::string_view a, std::string_view b);  // ASCII only
std::u16string ToUpper(std::u16string_view text);
std::u16string ToLower(std::u16string_view text);

// wcstol-style parse: leading white space, optional sign, base 0 (0x, 0
// octal, else decimal) or 2..36. Saturates at the signed 32-bit limits.
struct ParsedLong {
  int32_t value = 0;
  size_t consumed = 0;  // units read; 0 when no digits were found
  bool overflow = false;
};
ParsedLong ParseLong(std::u16string_view text, int base = 10);
ParsedLong ParseLong(std::string_view text, int base = 10);

// wcstod-style parse in the C locale, whatever the process locale: leading
// white space, optional sign, decimal or "0x" hexadecimal digits with an
// exponent, "inf", "infinity" and "nan"; the number ends at the first unit
// that does not fit. consumed is 0 when no number was found (value 0).
struct ParsedDouble {
  double value = 0;
  size_t consumed = 0;
};
ParsedDouble ParseDouble(std::u16string_view text);

}  // namespace plat
