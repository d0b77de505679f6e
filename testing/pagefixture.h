// Small card pages for strip separation tests and benchmarks: B, G, R
// pixels and the attribute bytes the render plug-in marks black objects in.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

namespace vtest {

constexpr uint8_t kNoObject = 0xF0;
// A figure with black conversion on, and with it off.
constexpr uint8_t kFigureConvert = 0xB4;
constexpr uint8_t kFigureKeep = 0xF4;
// Text (kind 1) with black conversion on.
constexpr uint8_t kTextConvert = 0xE1;

struct Rgb {
  uint8_t r, g, b;
};

class PageFixture {
 public:
  PageFixture(uint32_t width, uint32_t lines, Rgb fill = {255, 255, 255})
      : width_(width), lines_(lines), pixels_(size_t(width) * lines * 3), attributes_(size_t(width) * lines, kNoObject) {
    Fill(fill);
  }

  uint32_t Width() const { return width_; }
  uint32_t Lines() const { return lines_; }
  uint8_t* Pixels(uint32_t row = 0) { return pixels_.data() + size_t(row) * width_ * 3; }
  uint8_t* Attributes(uint32_t row = 0) { return attributes_.data() + size_t(row) * width_; }
  std::vector<uint8_t>& PixelBytes() { return pixels_; }
  std::vector<uint8_t>& AttributeBytes() { return attributes_; }

  void Set(uint32_t x, uint32_t y, Rgb c) {
    if (x >= width_ || y >= lines_) return;
    uint8_t* p = pixels_.data() + (size_t(y) * width_ + x) * 3;
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  }
  Rgb Get(uint32_t x, uint32_t y) const {
    const uint8_t* p = pixels_.data() + (size_t(y) * width_ + x) * 3;
    return {p[2], p[1], p[0]};
  }
  void Mark(uint32_t x, uint32_t y, uint8_t attribute) {
    if (x < width_ && y < lines_) attributes_[size_t(y) * width_ + x] = attribute;
  }
  uint8_t AttributeAt(uint32_t x, uint32_t y) const { return attributes_[size_t(y) * width_ + x]; }

  void Fill(Rgb c) { Rect(0, 0, width_, lines_, c); }
  // Columns [x0, x1) of rows [y0, y1).
  void Rect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgb c) {
    for (uint32_t y = y0; y < std::min(y1, lines_); ++y)
      for (uint32_t x = x0; x < std::min(x1, width_); ++x) Set(x, y, c);
  }
  // A black object: the pixels in colour c, marked with the attribute.
  void Object(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t attribute, Rgb c = {0, 0, 0}) {
    Rect(x0, y0, x1, y1, c);
    for (uint32_t y = y0; y < std::min(y1, lines_); ++y)
      for (uint32_t x = x0; x < std::min(x1, width_); ++x) Mark(x, y, attribute);
  }
  // Grey ramp across the columns, from dark at the left to light.
  void HorizontalRamp(uint32_t y0, uint32_t y1) {
    for (uint32_t y = y0; y < std::min(y1, lines_); ++y)
      for (uint32_t x = 0; x < width_; ++x) {
        const uint8_t v = uint8_t(width_ > 1 ? 255u * x / (width_ - 1) : 0);
        Set(x, y, {v, v, v});
      }
  }
  // Smoothly varying colour over the whole page, with fine detail, like a
  // photograph.
  void Photo(uint32_t seed = 1) {
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t y = 0; y < lines_; ++y)
      for (uint32_t x = 0; x < width_; ++x) {
        state = state * 1664525u + 1013904223u;
        const uint8_t noise = uint8_t(state >> 29);
        Set(x, y,
            {uint8_t((x * 255 / std::max(width_, 1u) + noise) & 0xFF), uint8_t((y * 255 / std::max(lines_, 1u)) ^ noise),
             uint8_t(((x + y) / 4 + noise) & 0xFF)});
      }
  }
  // Lines of black text: marked blocks of glyph-like bars.
  void TextBlock(uint32_t x0, uint32_t y0, uint32_t columns, uint32_t rows) {
    for (uint32_t line = 0; line < rows; ++line)
      for (uint32_t glyph = 0; glyph < columns; ++glyph) {
        const uint32_t gx = x0 + glyph * 24, gy = y0 + line * 40;
        if ((glyph + line) % 7 == 6) continue;  // a space
        Object(gx, gy, gx + 16, gy + 28, kTextConvert);
      }
  }

 private:
  uint32_t width_, lines_;
  std::vector<uint8_t> pixels_;
  std::vector<uint8_t> attributes_;
};

}  // namespace vtest
