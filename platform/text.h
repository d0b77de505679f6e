// Wide text (UTF-16, char16_t) and the helpers the system needs around it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace plat {

// UTF-16 <-> UTF-8. Unpaired surrogates and malformed UTF-8 become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
// Whether `text` is valid UTF-8, so that Utf8ToUtf16 keeps every character.
bool IsValidUtf8(std::string_view text);
// Why command-line text cannot become wide text: empty when it can; else
// "<what> "<text>" is not valid UTF-8 ...", its bad bytes shown as \xNN.
std::string NotUtf8(std::string_view what, std::string_view text);

// Windows-1252 ("the ANSI code page"): characters it lacks become '?'; a
// surrogate pair is one character.
std::string Utf16ToAnsi(std::u16string_view text);
std::u16string AnsiToUtf16(std::string_view text);
// The same conversion into a fixed field: at most cap bytes, no terminator
// added. Reports the bytes written and how many of the characters written
// the code page lacks.
struct AnsiConversion {
  size_t written = 0;
  size_t lacking = 0;
};
AnsiConversion Utf16ToAnsiBounded(std::u16string_view text, char* dst, size_t cap);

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

// A small wide formatter for fixed texts, in the C locale: "%s" takes a
// text, "%d" an integer, "%02d" an integer of at least two digits, "%02x"
// one of at least two lower-case hex digits, "%.2f" a number with two
// decimals (as printf rounds), "%%" a percent sign. Arguments are taken in
// order; a directive with none left or with one of another kind (used up
// all the same), and any other directive, stays as written.
class FormatArg {
 public:
  FormatArg(std::u16string_view text) : text_(text), isText_(true) {}
  FormatArg(const char16_t* text) : text_(text ? text : u""), isText_(true) {}
  FormatArg(const std::u16string& text) : text_(text), isText_(true) {}
  FormatArg(int64_t v) : integer_(v), number_(double(v)) {}
  FormatArg(int32_t v) : FormatArg(int64_t(v)) {}
  FormatArg(uint32_t v) : FormatArg(int64_t(v)) {}
  FormatArg(uint64_t v) : FormatArg(int64_t(v)) {}
  FormatArg(uint8_t v) : FormatArg(int64_t(v)) {}
  FormatArg(double v) : integer_(0), number_(v), isNumber_(true) {}

 private:
  friend std::u16string FormatText(std::u16string_view, std::initializer_list<FormatArg>);
  std::u16string_view text_;
  int64_t integer_ = 0;
  double number_ = 0;
  bool isText_ = false, isNumber_ = false;
};
std::u16string FormatText(std::u16string_view pattern, std::initializer_list<FormatArg> args);

}  // namespace plat
