/*
 * Converts and inspects text for the plat layer: UTF-16 to and from UTF-8 and Windows-1252,
 * bounded copies into fixed arrays, simple case folding, wcstol- and wcstod-style parsing and a
 * small printf-like formatter. The conversions go unit by unit and never fail; bad input becomes
 * U+FFFD or '?'. Because of that, a UTF-8 round trip doubles as the validity test behind NotUtf8.
 * One Windows-1252 table serves both directions through AnsiByte, which the whole-string and
 * fixed-field converters share. The parsers hold to the C locale by reading ASCII only.
 */
#include "platform/text.h"

#include <charconv>
#include <cmath>
#include <climits>
#include <cstring>

#include "platform/errors.h"

namespace {
// Writes one code point, at most 0x10FFFF, as 1 to 4 bytes. For example, U+00E9 gives 0xC3
// (0xE9>>6 is 3) then 0xA9 (0xE9&0x3F is 0x29).
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Windows-1252 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Returns 0..35 for 0-9, a-z and A-Z. Any other unit returns 99, which is at least every allowed
// base, so the digit loop stops on it.
int DigitValue(uint32_t c) {
  if (c >= '0' && c <= '9') return int(c - '0');
  if (c >= 'a' && c <= 'z') return int(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z') return int(c - 'A' + 10);
  return 99;
}

// C-locale white space: the space and the units from tab through carriage return.
bool IsSpace(uint32_t c) { return c == ' ' || (c >= 9 && c <= 13); }

// acc is 64-bit, so acc*base+d cannot overflow while acc stays at or below 2^31 and base at or
// below 36.
template <typename Ch>
plat::ParsedLong ParseLongImpl(std::basic_string_view<Ch> s, int base) {
  plat::ParsedLong r;
  // An invalid base returns the zero result with nothing consumed.
  if (base != 0 && (base < 2 || base > 36)) return r;
  size_t i = 0;
  while (i < s.size() && IsSpace(uint32_t(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == Ch('+') || s[i] == Ch('-'))) {
    negative = s[i] == Ch('-');
    ++i;
  }
  // A 0x prefix counts only when a hex digit follows it. "0x" alone therefore parses as the digit
  // 0 with consumed 1.
  auto hexPrefix = [&](size_t at) {
    return at + 1 < s.size() && s[at] == Ch('0') && (s[at + 1] == Ch('x') || s[at + 1] == Ch('X')) &&
           at + 2 < s.size() && DigitValue(uint32_t(s[at + 2])) < 16;
  };
  if (base == 0) {
    if (hexPrefix(i)) {
      base = 16;
      i += 2;
    } else if (i < s.size() && s[i] == Ch('0')) {
      // The leading 0 is not skipped: it is read as an octal digit, so "0" still parses as zero.
      base = 8;
    } else {
      base = 10;
    }
  } else if (base == 16 && hexPrefix(i)) {
    i += 2;
  }
  const size_t digitsStart = i;
  int64_t acc = 0;
  // The negative limit is 2147483648, so INT32_MIN itself parses without overflow.
  const int64_t limit = negative ? -int64_t(INT32_MIN) : int64_t(INT32_MAX);
  while (i < s.size()) {
    int d = DigitValue(uint32_t(s[i]));
    if (d >= base) break;
    // After overflow, digits are still consumed but no longer accumulated.
    if (!r.overflow) {
      acc = acc * base + d;
      if (acc > limit) r.overflow = true;
    }
    ++i;
  }
  // With no digits, the spaces and sign are not counted either, so "+" gives consumed 0.
  if (i == digitsStart) return plat::ParsedLong{};
  r.consumed = i;
  if (r.overflow)
    r.value = negative ? INT32_MIN : INT32_MAX;
  else
    r.value = int32_t(negative ? -acc : acc);
  return r;
}
}  // namespace

namespace plat {

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    // A high surrogate followed by a low one combines. For example, D83D DE00 gives 0x10000 +
    // (0x3D<<10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(s[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// Any invalid byte turns into U+FFFD, which re-encodes as EF BF BD, so the round trip differs from
// the input exactly when some byte was invalid.
bool IsValidUtf8(std::string_view text) { return Utf16ToUtf8(Utf8ToUtf16(text)) == text; }

std::string NotUtf8(std::string_view what, std::string_view text) {
  if (IsValidUtf8(text)) return {};
  std::string shown;
  for (const char c : text) {
    const auto b = uint8_t(c);
    // Control bytes, non-ASCII bytes, the quote and the backslash are shown as \xNN. This keeps
    // the message printable ASCII and its quoting unambiguous.
    if (b < 0x20 || b >= 0x80 || c == '"' || c == '\\') {
      static const char kHex[] = "0123456789ABCDEF";
      shown += "\\x";
      shown += kHex[b >> 4];
      shown += kHex[b & 15];
    } else {
      shown += c;
    }
  }
  return std::string(what) + " \"" + shown +
         "\" is not valid UTF-8: it cannot be converted to a name of the system (refused, nothing done)";
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    uint8_t b = uint8_t(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else {
      // Lead bytes C0, C1 and F5..FF, and stray continuation bytes, get need 0 and are replaced
      // one byte at a time.
      size_t need = (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
      // A sequence that would run past the end is not started, so each of its bytes is replaced
      // separately.
      if (need && i + need <= s.size()) {
        // Keeps the payload bits of the lead byte: mask 0x1F for two bytes, 0x0F for three, 0x07
        // for four.
        uint32_t v = b & (0xFF >> (need + 1));
        bool ok = true;
        for (size_t k = 1; k < need; ++k) {
          uint8_t t = uint8_t(s[i + k]);
          if ((t & 0xC0) != 0x80) {
            ok = false;
            break;
          }
          v = (v << 6) | (t & 0x3F);
        }
        // Rejects overlong forms, values above 0x10FFFF and encoded surrogates. On rejection len
        // stays 1, so decoding resumes at the next byte.
        const uint32_t minimum = need == 2 ? 0x80 : need == 3 ? 0x800 : 0x10000;
        if (ok && v >= minimum && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
          cp = v;
          len = need;
        }
      }
    }
    i += len;
    // Code points above 0xFFFF are split back into a surrogate pair.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

namespace {
// One character of UTF-16 at s[i] as a Windows-1252 byte; advances i past a
// surrogate pair. False when the code page lacks it ('?' then).
bool AnsiByte(std::u16string_view s, size_t& i, char* out) {
  const char16_t c = s[i];
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    *out = char(c);
    return true;
  }
  // The five unassigned bytes stand for the C1 code points of their value.
  if (c >= 0x80 && c < 0xA0 && !kCp1252High[c - 0x80]) {
    *out = char(c);
    return true;
  }
  // A character from 0x80..0x9F whose byte is assigned finds no match here and falls through to
  // '?'.
  for (int k = 0; k < 32; ++k)
    if (kCp1252High[k] && kCp1252High[k] == c) {
      *out = char(0x80 + k);
      return true;
    }
  // An unmappable high surrogate also skips its low partner, so the pair yields a single '?'.
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
  *out = '?';
  return false;
}
}  // namespace

std::string Utf16ToAnsi(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char b;
    // The result is ignored: an unmappable character still contributes its '?'.
    AnsiByte(s, i, &b);
    out += b;
  }
  return out;
}

AnsiConversion Utf16ToAnsiBounded(std::u16string_view s, char* dst, size_t cap) {
  AnsiConversion r;
  if (!dst) return r;
  // Each character, surrogate pair included, takes one byte, and the loop stops as soon as cap
  // bytes are written.
  for (size_t i = 0; i < s.size() && r.written < cap; ++i) {
    if (!AnsiByte(s, i, &dst[r.written])) ++r.lacking;
    ++r.written;
  }
  return r;
}

std::u16string AnsiToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (char ch : s) {
    uint8_t b = uint8_t(ch);
    // Only 0x80..0x9F differ from Latin-1. Their unassigned bytes become the C1 code point of the
    // same value, which AnsiByte maps back.
    if (b >= 0x80 && b < 0xA0)
      out += kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : char16_t(b);
    else
      out += char16_t(b);
  }
  return out;
}

// Returns 0 for null, and never reads past max units even when no terminator is found.
size_t WcsLen(const WCHAR* text, size_t max) {
  if (!text) return 0;
  size_t n = 0;
  while (n < max && text[n]) ++n;
  return n;
}

size_t CopyBounded(WCHAR* dst, size_t cap, std::u16string_view src) {
  if (!dst || cap == 0) return 0;
  // One unit is kept for the terminator; with cap 4, "abcdef" copies 3 units.
  size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
  if (n) std::memmove(dst, src.data(), n * sizeof(WCHAR));
  dst[n] = 0;
  return n;
}

size_t CopyBounded(char* dst, size_t cap, std::string_view src) {
  if (!dst || cap == 0) return 0;
  size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
  if (n) std::memmove(dst, src.data(), n);
  dst[n] = 0;
  return n;
}

// Units outside the listed ranges, and those the ranges skip, come back unchanged.
WCHAR FoldCase(WCHAR c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? WCHAR(c - 0x20) : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return WCHAR(c - 0x20);
  // Its upper-case form, U+0178, lies outside Latin-1.
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs: mostly even upper, odd lower.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : WCHAR(c - 1);
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    // Elsewhere in the block the upper case is even: 0x101 folds to 0x100.
    return (c & 1) ? WCHAR(c - 1) : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return WCHAR(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return WCHAR(c - 0x20);
  // This block folds onto 0x400..0x40F.
  if (c >= 0x450 && c <= 0x45F) return WCHAR(c - 0x50);
  return c;
}

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    WCHAR x = FoldCase(a[i]), y = FoldCase(b[i]);
    // Folded units compare as unsigned values, so order follows the code points of the upper-case
    // forms.
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareNoCase(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    auto up = [](char ch) { return (ch >= 'a' && ch <= 'z') ? char(ch - 0x20) : ch; };
    // Bytes compare as unsigned, so non-ASCII bytes sort after ASCII.
    unsigned char x = uint8_t(up(a[i])), y = uint8_t(up(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::u16string ToUpper(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = FoldCase(c);
  return out;
}

// Only ASCII and 0xC0..0xDE except 0xD7 are lowered; the other ranges that FoldCase handles are
// left as they are.
std::u16string ToLower(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) {
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') c = WCHAR(c + 0x20);
    } else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
      c = WCHAR(c + 0x20);
    }
  }
  return out;
}

ParsedLong ParseLong(std::u16string_view text, int base) { return ParseLongImpl(text, base); }
ParsedLong ParseLong(std::string_view text, int base) { return ParseLongImpl(text, base); }

ParsedDouble ParseDouble(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  bool hex = false;
  // This only marks a possible prefix; whether digits follow is settled after parsing.
  if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) hex = true;
  // The ASCII run that can belong to the number; anything else ends it.
  std::string ascii;
  // from_chars in hex format does not accept the 0x prefix, so the run starts after it. A space or
  // any non-ASCII unit, such as U+0661, ends the run.
  for (size_t k = hex ? i + 2 : i; k < text.size() && text[k] < 0x80 && text[k] > u' '; ++k) {
    const char ch = char(text[k]);
    // A sign is kept only right after an exponent letter. The leading sign is already consumed,
    // and from_chars would otherwise accept a second minus.
    if (ch == '+' || ch == '-') {
      const char prev = ascii.empty() ? 0 : ascii.back();
      if (!(prev == 'e' || prev == 'E' || (hex && (prev == 'p' || prev == 'P')))) break;
    }
    ascii += ch;
  }
  ParsedDouble out;
  double v = 0;
  auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v,
                           hex ? std::chars_format::hex : std::chars_format::general);
  // When nothing parses in hex, "0x" still yields the zero before it.
  if (r.ec == std::errc::invalid_argument || r.ptr == ascii.data()) {
    if (!hex) return out;
    // "0x" without hexadecimal digits: the "0" alone.
    out.consumed = i + 1;
    out.value = negative ? -0.0 : 0.0;
    return out;
  }
  // For an out-of-range value, from_chars leaves v unchanged but moves ptr past the number. A
  // minus after the exponent marks underflow, so "1e-999" gives 0 with consumed 6.
  if (r.ec == std::errc::result_out_of_range) {
    // As wcstod: overflow gives infinity, underflow zero.
    const size_t e = ascii.find_first_of(hex ? "pP" : "eE");
    const bool tiny = e != std::string::npos && e + 1 < ascii.size() && ascii[e + 1] == '-';
    v = tiny ? 0.0 : HUGE_VAL;
  }
  out.value = negative ? -v : v;
  // Run offsets are added to where the run began; "  -5.06mm" gives 3 + 4 = 7.
  out.consumed = (hex ? i + 2 : i) + size_t(r.ptr - ascii.data());
  return out;
}

namespace {

// Digits are built least significant first, padded with '0' up to minDigits, then appended in
// reverse, so 7 with minDigits 2 gives "07". 24 units hold the 20 decimal digits of any uint64_t
// plus the padding of at most 2 that callers ask for.
void AppendDigits(std::u16string& out, uint64_t v, unsigned base, size_t minDigits) {
  char16_t digits[24];
  size_t n = 0;
  // The do-while makes zero still produce one digit.
  do {
    digits[n++] = u"0123456789abcdef"[v % base];
    v /= base;
  } while (v);
  for (; n < minDigits; ++n) digits[n] = u'0';
  while (n) out += digits[--n];
}

}  // namespace

// Walks the pattern once, copying plain text and replacing each recognized directive. next
// advances only when a recognized directive finds an argument left.
std::u16string FormatText(std::u16string_view pattern, std::initializer_list<FormatArg> args) {
  std::u16string out;
  out.reserve(pattern.size() + 16);
  const FormatArg* next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != u'%') {
      out += pattern[i];
      continue;
    }
    const std::u16string_view rest = pattern.substr(i + 1);
    if (rest.starts_with(u"%")) {
      out += u'%';
      ++i;
      continue;
    }
    enum { kNone, kText, kInteger, kTwoDigits, kHex, kFixed } kind = kNone;
    size_t length = 1;
    if (rest.starts_with(u"s")) kind = kText;
    else if (rest.starts_with(u"d")) kind = kInteger;
    else if (rest.starts_with(u"02d")) kind = kTwoDigits, length = 3;
    else if (rest.starts_with(u"02x")) kind = kHex, length = 3;
    else if (rest.starts_with(u".2f")) kind = kFixed, length = 3;
    // Only the '%' is emitted here; the following iterations copy the directive's letters, so it
    // stays as written.
    if (kind == kNone || next == args.end()) {
      out += u'%';
      continue;
    }
    // Arguments go in order: one of the wrong kind is used up, and its
    // directive stays as written.
    const FormatArg& arg = *next++;
    // %.2f accepts any non-text argument, taking integers through number_. The integer directives
    // refuse doubles, which isNumber_ marks.
    const bool fits = kind == kText ? arg.isText_ : kind == kFixed ? !arg.isText_ : !arg.isText_ && !arg.isNumber_;
    if (!fits) {
      out += u'%';
      continue;
    }
    const int64_t v = arg.integer_;
    switch (kind) {
      case kText: out += arg.text_; break;
      case kInteger:
      case kTwoDigits:
        if (v < 0) out += u'-';
        // Negation happens in unsigned arithmetic, so INT64_MIN is handled without overflow.
        AppendDigits(out, v < 0 ? 0 - uint64_t(v) : uint64_t(v), 10, kind == kTwoDigits ? 2 : 1);
        break;
      case kHex:
        // As a 32-bit int prints, for values that fit one.
        AppendDigits(out, v >= INT32_MIN && v <= int64_t(UINT32_MAX) ? uint32_t(v) : uint64_t(v), 16, 2);
        break;
      default: {
        // 400 chars hold the two-decimal fixed form of any finite double; 1e300 needs about 304.
        // If to_chars still fails, nothing is appended.
        char buffer[400];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, arg.number_, std::chars_format::fixed, 2);
        if (r.ec == std::errc()) out.append(buffer, r.ptr);
      }
    }
    // Moves i to the directive's last letter; the loop's ++i then steps past it.
    i += length;
  }
  return out;
}

}  // namespace plat
