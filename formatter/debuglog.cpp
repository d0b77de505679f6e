/*
 * Front end of the debug log. Narrow entries and the file operations are forwarded to the driver
 * common library, while wide entries are formatted here by FormatWide. FormatWide is a small
 * printf parser that handles flags, width, precision and length itself and hands each numeric
 * value to snprintf. DebugLogW caps the formatted text at 260 UTF-16 units and appends as much of
 * CRLF as fits. It then writes the text to the debugger output, converts it to UTF-8 with
 * ToOemText and passes that line to the shared log writer.
 */
#include "formatter/debuglog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drivercommon/debuglog.h"
#include "drivercommon/systemhelpers.h"
#include "platform/debug.h"
#include "platform/text.h"

namespace fm {

namespace {

constexpr size_t kLogLimit = 1024;
// Wide entries hold 260 units of text plus the terminator in DebugLogW's buffer.
constexpr size_t kWideLimit = 260;

// Appends as much of "\r\n" as fits within capacity - 1 units.
template <typename S>
void AddLineEndAsFits(S& text, size_t capacity) {
  // Example: with capacity 261 and 259 units of text, '\r' brings the size to 260, and '\n' would
  // make 261, so only '\r' is added.
  for (char c : {'\r', '\n'})
    if (text.size() + 1 < capacity) text.push_back(typename S::value_type(c));
}

}  // namespace

int GetWindowsVersionClass() { return dc::GetWindowsVersionClass(); }

void AppendDebugLog(const void* bytes, size_t count) { dc::AppendDebugLog(static_cast<const char*>(bytes), count); }

int DeleteDebugLog() { return dc::DeleteDebugLog() ? 1 : 0; }

size_t ToOemText(char* destination, size_t capacity, const WCHAR* text) {
  if (!destination || !text) return 0;
  std::string narrow = plat::Utf16ToUtf8(std::u16string_view(text));
  // Both terminating zeros must fit, so with capacity 10 at most 8 bytes of text are accepted; the
  // returned count includes the zeros.
  if (narrow.size() + 2 > capacity) return 0;
  std::memcpy(destination, narrow.data(), narrow.size());
  destination[narrow.size()] = 0;
  destination[narrow.size() + 1] = 0;
  return narrow.size() + 2;
}

const char* FileNameOf(const char* path) {
  if (!path) return path;
  const char* last = path;
  // Both separators count; a path that ends in one yields the empty string at its end.
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') last = p + 1;
  return last;
}

int DebugLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const BOOL result = dc::DebugLogV(format, args);
  va_end(args);
  return result ? 1 : 0;
}

int DebugLogW(const WCHAR* format, ...) {
  if (!format) return 0;
  WCHAR buffer[kWideLimit + 1] = {};
  va_list args;
  va_start(args, format);
  // A cut text is still logged; only the return value reports the cut.
  bool complete = FormatWide(buffer, kWideLimit + 1, format, args);
  va_end(args);
  // String allocation failures are turned into a 0 result.
  try {
    std::u16string text(buffer);
    AddLineEndAsFits(text, kWideLimit + 1);
    OutputDebugStringW(text.c_str());
    // Always large enough: at most 260 units, each at most 3 UTF-8 bytes, plus two zeros.
    char narrow[kLogLimit] = {};
    ToOemText(narrow, sizeof narrow, text.c_str());
    std::string line(narrow);
    dc::FinishLogEntry(line);
  } catch (...) {
    return 0;
  }
  return complete ? 1 : 0;
}

namespace {

// A text argument cut to the precision and padded to the conversion's width
// (on the left unless the conversion has '-').
std::u16string FitText(std::u16string s, const std::string& conversion, int precision) {
  // Precision cuts before width pads, so "abcdef" with "%-8.3" becomes "abc" followed by five
  // spaces.
  if (precision >= 0 && size_t(precision) < s.size()) s.resize(size_t(precision));
  int width = 0;
  bool left = conversion.find('-') != std::string::npos;
  size_t dot = conversion.find('.');
  // Width digits are taken between '%' and '.', and flag characters are skipped. A negative '*'
  // width written as "-5" both pads to 5 and turns on left alignment.
  std::string w = conversion.substr(1, dot == std::string::npos ? std::string::npos : dot - 1);
  for (char c : w)
    if (c >= '0' && c <= '9') width = width * 10 + (c - '0');
  if (size_t(width) > s.size()) {
    std::u16string pad(size_t(width) - s.size(), u' ');
    s = left ? s + pad : pad + s;
  }
  return s;
}

// One integer argument of the given length, printed with format f.
std::string FormatInteger(const std::string& f, WCHAR type, int longs, bool shortArg, va_list* ap) {
  char tmp[512];
  if (type == u'd' || type == u'i') {
    // The argument is read at its real size, then printed with "ll" added to the format, so
    // snprintf always gets a 64-bit value.
    long long v = longs >= 2 ? va_arg(*ap, long long) : longs == 1 ? va_arg(*ap, long) : va_arg(*ap, int);
    // With 'h' the value is narrowed: 70000 printed with %hd gives 4464.
    if (shortArg) v = static_cast<short>(v);
    std::snprintf(tmp, sizeof tmp, f.c_str(), v);
  } else {
    unsigned long long v = longs >= 2   ? va_arg(*ap, unsigned long long)
                           : longs == 1 ? va_arg(*ap, unsigned long)
                                        : va_arg(*ap, unsigned int);
    if (shortArg) v = static_cast<unsigned short>(v);
    std::snprintf(tmp, sizeof tmp, f.c_str(), v);
  }
  return tmp;
}

}  // namespace

bool FormatWide(WCHAR* out, size_t capacity, const WCHAR* format, va_list args) {
  if (!out || capacity == 0) return false;
  std::u16string result;
  bool cut = false;
  auto put = [&](std::u16string_view s) {
    // The units still free below capacity - 1; any text beyond them is dropped and marks the
    // result as cut.
    size_t room = capacity - 1 - std::min(result.size(), capacity - 1);
    if (s.size() > room) cut = true;
    result.append(s.substr(0, std::min(room, s.size())));
  };
  va_list ap;
  // Works on a copy, so the caller's va_list keeps its position.
  va_copy(ap, args);
  for (const WCHAR* p = format; *p;) {
    if (*p != u'%') {
      const WCHAR* start = p;
      while (*p && *p != u'%') ++p;
      put(std::u16string_view(start, size_t(p - start)));
      continue;
    }
    // One conversion: %[flags][width][.precision][length]type
    std::string conversion = "%";
    const WCHAR* q = p + 1;
    while (*q && std::strchr("-+ #0", char(*q)) && *q < 128) conversion += char(*q++);
    auto number = [&]() {
      if (*q == u'*') {
        // A '*' width consumes an int argument and is written into the conversion as digits.
        conversion += std::to_string(va_arg(ap, int));
        ++q;
        return;
      }
      while (*q >= u'0' && *q <= u'9') conversion += char(*q++);
    };
    number();
    int precision = -1;
    if (*q == u'.') {
      conversion += '.';
      ++q;
      if (*q == u'*') {
        precision = va_arg(ap, int);
        conversion += std::to_string(precision);
        ++q;
      } else {
        precision = 0;
        while (*q >= u'0' && *q <= u'9') {
          precision = precision * 10 + int(*q - u'0');
          conversion += char(*q++);
        }
      }
    }
    int longs = 0;
    bool shortArg = false;
    // Length letters are read but not kept in the conversion: each 'l' counts, z, j and t mean
    // 64-bit, and 'h' marks a short or narrow argument.
    while (*q == u'l' || *q == u'h' || *q == u'z' || *q == u'j' || *q == u't') {
      if (*q == u'l') ++longs;
      if (*q == u'h') shortArg = true;
      if (*q == u'z' || *q == u'j' || *q == u't') longs = 2;
      ++q;
    }
    WCHAR type = *q;
    // A conversion cut off by the end of the format is dropped.
    if (!type) break;
    p = q + 1;
    char tmp[512];
    switch (type) {
      case u'%': put(u"%"); break;
      case u'c':
      case u'C': {
        int c = va_arg(ap, int);
        // %C and %hc keep only the low byte; %c takes a full UTF-16 unit.
        char16_t ch = (type == u'C' || shortArg) ? char16_t(uint8_t(c)) : char16_t(c);
        put(std::u16string_view(&ch, 1));
        break;
      }
      case u's':
      case u'S': {
        // %S is narrow unless 'l' is given; %s is wide unless 'h' is given.
        bool narrow = type == u'S' ? longs == 0 : shortArg;
        std::u16string s;
        if (narrow) {
          const char* a = va_arg(ap, const char*);
          s = plat::Utf8ToUtf16(a ? a : "(null)");
        } else {
          const WCHAR* w = va_arg(ap, const WCHAR*);
          s = w ? std::u16string(w) : u"(null)";
        }
        put(FitText(std::move(s), conversion, precision));
        break;
      }
      case u'd':
      case u'i':
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        put(plat::Utf8ToUtf16(FormatInteger(conversion + "ll" + char(type), type, longs, shortArg, &ap)));
        break;
      }
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G':
      case u'a':
      case u'A': {
        std::string f = conversion + char(type);
        std::snprintf(tmp, sizeof tmp, f.c_str(), va_arg(ap, double));
        put(plat::Utf8ToUtf16(tmp));
        break;
      }
      case u'p': {
        std::snprintf(tmp, sizeof tmp, "%p", va_arg(ap, void*));
        put(plat::Utf8ToUtf16(tmp));
        break;
      }
      // Unknown types print nothing and take no argument.
      default: break;
    }
  }
  va_end(ap);
  // result never exceeds capacity - 1, so the terminator always fits.
  size_t n = std::min(result.size(), capacity - 1);
  std::memcpy(out, result.data(), n * sizeof(WCHAR));
  out[n] = 0;
  return !cut;
}

}  // namespace fm
