// The print host's page description: a line-based text format.
//
//   # comment
//   set NAME VALUE...          job settings (before the first page); a
//   set front.NAME VALUE...    side setting for one side only (else both)
//   page                       starts a page
//   image X Y W H FILE         a BMP picture (24- or 1-bit) in a rectangle
//   text X Y SIZE RRGGBB "TEXT"  a text run, SIZE in points
//   rect X Y W H RRGGBB        a filled rectangle
//   line X1 Y1 X2 Y2 RRGGBB    a line
//
// Coordinates and sizes are 600-dpi dots of the card, scaled to the
// device. Objects take options after their fields:
// "call NAME" picks the drawing call, "rop HEX" its raster operation,
// "width N" a line's pen, "transparent RRGGBB" TransparentBlt's colour,
// "glyphs" sends text as glyph indices. Text is in double quotes with \"
// \\ and \uXXXX escapes.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"
#include "platform/unidrv/winddi.h"

namespace plat::unidrv {

enum class DrawCall {
  Default,
  BitBlt,
  CopyBits,
  StretchBlt,
  StretchBltROP,
  TransparentBlt,
  AlphaBlend,
  FillPath,
  StrokePath,
  StrokeAndFillPath,
  LineTo,
  TextOut,
};

struct PageObject {
  enum class Type { Image, Text, Rect, Line } type = Type::Rect;
  LONG x = 0, y = 0, w = 0, h = 0;  // lines: x, y to x + w, y + h
  std::string file;                  // images, as written
  ULONG colour = 0;                   // 0xRRGGBB
  int points = 0;                    // text size
  std::u16string text;
  bool glyphs = false;
  DrawCall call = DrawCall::Default;
  int rop = -1;  // -1: the call's usual one
  LONG width = 1;
  long long transparent = -1;
  int line = 0;
};

struct Setting {
  std::string name;  // lower case
  int side = -1;     // -1 both, 0 front, 1 back
  std::vector<std::string> args;
  int line = 0;
};

struct PageDescription {
  std::vector<Setting> settings;
  std::vector<std::vector<PageObject>> pages;
};

// False with "line N: ..." for malformed input.
bool ParsePageDescription(std::string_view text, PageDescription* out, std::string* error);

}  // namespace plat::unidrv
