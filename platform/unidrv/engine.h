// The engine side of the driver interface: the objects the host makes for
// a drawing call, and the hook GDI calls to realise a brush. Drivers see
// only the public parts (winddi.h).
#pragma once
#include <string>
#include <vector>

#include "platform/unidrv/winddi.h"

namespace plat::unidrv {

// A text run: positions in surface dots, advance widths in whole dots.
struct EngString : STROBJ {
  std::vector<GLYPHPOS> positions;
  std::vector<LONG> advances;
  std::u16string text;  // pwszOrg points here
  std::vector<HGLYPH> glyphs;
  ULONG enumNext = 0;
  EngString() : STROBJ{} {}
  EngString(const EngString&) = delete;
  EngString& operator=(const EngString&) = delete;
};

// A font: its glyph handles and the glyph set mapping Unicode runs to them.
struct EngFont : FONTOBJ {
  std::vector<HGLYPH> handles;
  std::vector<WCRUN> runs;
  std::vector<HGLYPH> runHandles;
  std::vector<unsigned char> glyphSetBytes;
  EngFont() : FONTOBJ{} {}
  EngFont(const EngFont&) = delete;
  EngFont& operator=(const EngFont&) = delete;
  // Builds the glyph set from the runs (call after filling runs/runHandles).
  void BuildGlyphSet();
};

// A path: closed polygons (fills) or open polylines (strokes).
struct EngPath : PATHOBJ {
  std::vector<std::vector<POINTL>> figures;
  bool closed = true;
  EngPath() : PATHOBJ{} {}
};

// Brushes the engine made: BRUSHOBJ_pvGetRbrush realises them through the
// driver's DrvRealizeBrush on the given target surface.
void RegisterBrush(BRUSHOBJ* brush, SURFOBJ* target);
void UnregisterBrush(BRUSHOBJ* brush);
// The driver's DrvRealizeBrush (the hooked one when a plug-in hooks it).
void SetRealizeBrushHandler(PFN_DrvRealizeBrush handler);

}  // namespace plat::unidrv
