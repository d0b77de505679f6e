// Text runs for the TextOut hook's capture: a font of the printable ASCII
// characters and a string of characters at a fixed advance.
#pragma once
#include <string>

#include "platform/unidrv/engine.h"

namespace rtest {

// Glyph handle 1000 + c for each character c from 0x20 to 0x7E.
struct AsciiFont {
  plat::unidrv::EngFont font;
  AsciiFont() {
    for (HGLYPH c = 0x20; c <= 0x7E; ++c) font.handles.push_back(1000 + c);
    font.runHandles = font.handles;
    font.runs.push_back(WCRUN{0x20, USHORT(font.runHandles.size()), font.runHandles.data()});
    font.BuildGlyphSet();
  }
};

// Fills s with text from (x, baseline y), one advance a character; glyphs:
// as glyph indices of AsciiFont (SO_GLYPHINDEX_TEXTOUT) instead of Unicode.
inline void SetTextRun(plat::unidrv::EngString& s, const std::u16string& text, LONG x, LONG y, LONG advance,
                       bool glyphs) {
  for (size_t i = 0; i < text.size(); ++i) {
    s.positions.push_back(GLYPHPOS{0, nullptr, POINTL{x + LONG(i) * advance, y}});
    s.advances.push_back(advance);
  }
  if (glyphs) {
    for (char16_t c : text) s.text.push_back(char16_t(c - 0x20));
    s.flAccel = SO_GLYPHINDEX_TEXTOUT;
  } else {
    s.text = text;
  }
  s.cGlyphs = ULONG(text.size());
  s.pwszOrg = s.text.data();
  s.pgp = s.positions.data();
}

}  // namespace rtest
