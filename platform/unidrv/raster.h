// Unidrv's own drawing functions, played on a 24-bit band: the functions a
// plug-in's hooks pass their calls on to. Brushes draw with the colour in
// the BRUSHOBJ they receive; pixel addresses use pvScan0 and lDelta.
#pragma once
#include <vector>

#include "platform/unidrv/engine.h"
#include "platform/unidrv/printoem.h"

namespace plat::unidrv {

// What the band functions (StartBanding, NextBand, SendPage, StartPage,
// StartDoc, EndDoc) report to; the surface's dhsurf points to it.
class BandSink {
 public:
  virtual ~BandSink() = default;
  virtual BOOL StartDoc(SURFOBJ* pso, WCHAR* docName, DWORD jobId) = 0;
  virtual BOOL EndDoc(SURFOBJ* pso, FLONG flags) = 0;
  virtual BOOL StartPage(SURFOBJ* pso) = 0;
  virtual BOOL SendPage(SURFOBJ* pso) = 0;
  virtual BOOL StartBanding(SURFOBJ* pso, POINTL* origin) = 0;
  virtual BOOL NextBand(SURFOBJ* pso, POINTL* origin) = 0;
};

// Unidrv's enable data: the 23 functions by DDI index.
const DRVENABLEDATA& UnidrvEnableData();

// The built-in bitmap font: cell of 6 x 8 units, glyph 5 x 7 above the
// baseline; a unit is `scale` dots across and `scaleY` dots down.
constexpr LONG kFontCellWidth = 6;
constexpr LONG kFontCellHeight = 8;
// The 5 x 7 bitmap of a character: five column bytes, bit 0 the top row;
// a box for characters the font lacks.
const BYTE* FontGlyph(char16_t c);

// The text a run draws and the font's scale (set by the host for each run).
struct HostText {
  std::u16string chars;  // the characters drawn, glyph by glyph
  LONG scale = 1;
  LONG scaleY = 0;  // 0: as `scale`
};
// The host's string object: an engine string with the characters to draw.
struct HostString : EngString {
  HostText draw;
};

// How copying stretches build their rows: 2 sixty-four bytes at a time by
// byte permutes, 1 sixteen bytes at a time by byte shuffles (each where the
// processor has them), 0 pixel by pixel. Tests compare them with
// SetStretchPath (-1: the best again; a path the processor lacks runs as the
// best it has).
int BestStretchPath();
void SetStretchPath(int path);

// A ternary raster operation on one byte of pattern, source and target.
BYTE Rop3Byte(BYTE rop, BYTE p, BYTE s, BYTE d);

}  // namespace plat::unidrv
