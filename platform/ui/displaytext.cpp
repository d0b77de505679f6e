/*
 * Converts model UTF-16 text into UTF-8 for a screen, turning CR LF and lone CR into LF. With
 * mnemonics it also removes "&" markers and records the byte offset and lower-cased key of the
 * first one. FromDisplayText turns a widget's UTF-8 back into UTF-16 with CR LF breaks.
 */
#include "platform/ui/displaytext.h"

#include "platform/text.h"

namespace plat::ui {

namespace {

// Encodes by code-point range; for example U+00E9 becomes C3 A9.
void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    *out += char(c);
  } else if (c < 0x800) {
    *out += char(0xC0 | (c >> 6));
    *out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += char(0xE0 | (c >> 12));
    *out += char(0x80 | ((c >> 6) & 0x3F));
    *out += char(0x80 | (c & 0x3F));
  } else {
    *out += char(0xF0 | (c >> 18));
    *out += char(0x80 | ((c >> 12) & 0x3F));
    *out += char(0x80 | ((c >> 6) & 0x3F));
    *out += char(0x80 | (c & 0x3F));
  }
}

// The code point at i (advancing i past it); an unpaired surrogate is U+FFFD.
char32_t Next(std::u16string_view s, size_t* i) {
  const char16_t c = s[(*i)++];
  // A high surrogate followed by a low one combines, for example D83D DE00 into 0x10000 + (0x3D <<
  // 10) + 0x200 = U+1F600.
  if (c >= 0xD800 && c < 0xDC00 && *i < s.size() && s[*i] >= 0xDC00 && s[*i] < 0xE000)
    return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (s[(*i)++] - 0xDC00);
  if (c >= 0xD800 && c < 0xE000) return 0xFFFD;
  return c;
}

// Folds ASCII letters only.
char32_t Lower(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }

}  // namespace

DisplayText ToDisplayText(std::u16string_view text, bool mnemonics) {
  DisplayText d;
  d.utf8.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == u'\r') {
      d.utf8 += '\n';
      // CR LF is consumed as one break.
      i += i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
      continue;
    }
    if (mnemonics && text[i] == u'&') {
      ++i;
      if (i == text.size()) break;
      if (text[i] == u'&') {
        d.utf8 += '&';
        ++i;
        continue;
      }
      // Only the first mnemonic is recorded; later "&x" markers just vanish, and an "&" before a
      // line break marks nothing. For example, "Save &As" gives "Save As" with mnemonic 5 and key
      // 'a'.
      if (d.mnemonic < 0 && text[i] != u'\r' && text[i] != u'\n') {
        d.mnemonic = int(d.utf8.size());
        // A copy of the index is advanced, so the character itself is still appended on the next
        // pass.
        size_t j = i;
        d.key = Lower(Next(text, &j));
      }
      continue;
    }
    AppendUtf8(&d.utf8, Next(text, &i));
  }
  return d;
}

std::u16string FromDisplayText(std::string_view utf8) {
  std::u16string out;
  for (char16_t c : plat::Utf8ToUtf16(utf8)) {
    if (c == u'\n') out += u'\r';
    out += c;
  }
  return out;
}

}  // namespace plat::ui
