#include "uires/gen/pictures.h"

namespace uires {

void Canvas::Set(int x, int y, Rgb c, uint8_t a) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  p[3] = a;
}

void Canvas::Fill(int x, int y, int w, int h, Rgb c, uint8_t a) {
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) Set(i, j, c, a);
}

Rgb Canvas::Get(int x, int y) const {
  const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
  return {p[0], p[1], p[2]};
}

namespace {
// 3 x 5 digits, one row a byte's low three bits (bit 2 at the left).
constexpr uint8_t kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
}  // namespace

void DrawId(Canvas& canvas, int id) {
  const int strip = IdStripHeight(canvas.height);
  const int cell = canvas.width / kIdCells;
  for (int bit = 0; bit < kIdCells; ++bit) {
    const bool on = ((id >> bit) & 1) != 0;
    canvas.Fill(bit * cell, 0, cell, strip, on ? Rgb{0, 0, 0} : Rgb{255, 255, 255});
  }
  // The digits, black on white, below the strip.
  const std::string digits = std::to_string(id);
  const int scale = canvas.width >= 120 ? 3 : 2;
  const int boxW = int(digits.size()) * 4 * scale + scale, boxH = 7 * scale;
  canvas.Fill(0, strip, boxW, boxH, {255, 255, 255});
  for (size_t k = 0; k < digits.size(); ++k) {
    const auto& glyph = kDigits[digits[k] - '0'];
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col)
        if ((glyph[row] >> (2 - col)) & 1)
          canvas.Fill(scale + int(k) * 4 * scale + col * scale, strip + scale + row * scale, scale, scale, {0, 0, 0});
  }
}

int ReadId(const uint8_t* rgb, int width, int height, int stride) {
  const int strip = IdStripHeight(height);
  const int cell = width / kIdCells;
  int id = 0;
  for (int bit = 0; bit < kIdCells; ++bit) {
    const uint8_t* p = rgb + size_t(strip / 2) * stride + size_t(bit * cell + cell / 2) * 3;
    if (int(p[0]) + p[1] + p[2] < 3 * 128) id |= 1 << bit;
  }
  return id;
}

}  // namespace uires
