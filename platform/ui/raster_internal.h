// Raster objects inside the platform library.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/raster.h"

struct HBITMAP__ {
  int width = 0, height = 0, bits = 32, stride = 0;
  bool topDown = true;
  std::vector<RGBQUAD> palette;
  std::vector<uint8_t> storage;
  int selected = 0;  // DCs it is selected into

  uint8_t* Row(int y) { return storage.data() + size_t(topDown ? y : height - 1 - y) * size_t(stride); }
  const uint8_t* Row(int y) const { return storage.data() + size_t(topDown ? y : height - 1 - y) * size_t(stride); }
};

struct HICON__ {
  HBITMAP__ image;  // 32-bit RGBA, top-down
};

namespace plat::ui::detail {

// A read-only view of DIB pixels.
struct DibView {
  int width = 0, height = 0, bits = 0, stride = 0;
  bool topDown = false;
  const uint8_t* data = nullptr;
  const RGBQUAD* palette = nullptr;
  size_t paletteCount = 0;
  // 0xAABBGGRR.
  uint32_t Get(int x, int y) const;
};
DibView ViewOf(const HBITMAP__& bitmap);
// A new bitmap (registered as a GDI object), or nullptr.
HBITMAP NewBitmap(int width, int height, int bits, bool topDown, const RGBQUAD* palette, size_t paletteCount);
void PutPixel(HBITMAP__& bitmap, int x, int y, uint32_t rgba);
uint32_t PixelAt(const HBITMAP__& bitmap, int x, int y);

// Text in the UI font (fonts.h) at a pixel height: draws one line with its top at y
// and returns its advance width; with bitmap null only measures.
int DrawTextLine(HBITMAP__* bitmap, const RECT& clip, int x, int y, std::u16string_view text, COLORREF colour,
                 int pixelHeight);
int TextLineHeight(int pixelHeight);
// Lines of the text that fit the width, as a static control breaks them:
// at blanks and CR LF, between CJK characters (never before their closing
// punctuation), and inside a word too wide for a line of its own.
std::vector<std::u16string> WrapText(std::u16string_view text, int width, int pixelHeight);

}  // namespace plat::ui::detail
