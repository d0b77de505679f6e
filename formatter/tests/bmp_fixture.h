// Small BMP files for reader tests (to move into testing/ beside the writer).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace fmtest {

struct BmpSpec {
  int32_t width = 1;
  int32_t height = 1;  // negative: top-down rows
  uint16_t bits = 24;
  uint32_t headerSize = 40;
  std::vector<uint32_t> palette;  // 0x00RRGGBB entries, written as B, G, R, 0
  uint32_t colourCount = 0;       // the header's colour-count field
  uint32_t compression = 0;
  uint32_t pixelOffset = 0xFFFFFFFF;  // default: right after the palette
  size_t gap = 0;                     // bytes between palette and pixels
  size_t cutEnd = 0;                  // bytes dropped from the end
  // Raw value of pixel (x, y), y counted from the top: a palette index, or
  // 0x00RRGGBB for 24 bits.
  std::function<uint32_t(int x, int y)> pixel = [](int, int) { return 0u; };
};

inline void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

inline std::vector<uint8_t> MakeBmp(const BmpSpec& s) {
  const size_t absH = size_t(s.height < 0 ? -int64_t(s.height) : s.height);
  const size_t w = size_t(s.width > 0 ? s.width : 0);
  const size_t stride = ((w * s.bits + 31) / 32) * 4;
  const size_t paletteAt = 14 + s.headerSize;
  const size_t pixelsAt = paletteAt + s.palette.size() * 4 + s.gap;
  std::vector<uint8_t> b(pixelsAt + stride * absH, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, uint32_t(b.size()));
  Put32(b, 10, s.pixelOffset == 0xFFFFFFFF ? uint32_t(pixelsAt) : s.pixelOffset);
  Put32(b, 14, s.headerSize);
  Put32(b, 18, uint32_t(s.width));
  Put32(b, 22, uint32_t(s.height));
  Put16(b, 26, 1);
  Put16(b, 28, s.bits);
  Put32(b, 30, s.compression);
  Put32(b, 34, uint32_t(stride * absH));
  Put32(b, 46, s.colourCount);
  if (s.headerSize >= 108) Put32(b, 14 + 56, 0x73524742);  // 'sRGB'
  for (size_t i = 0; i < s.palette.size(); ++i) Put32(b, paletteAt + 4 * i, s.palette[i] & 0xFFFFFF);
  for (size_t y = 0; y < absH; ++y) {
    const size_t fileRow = s.height < 0 ? y : absH - 1 - y;
    uint8_t* row = b.data() + pixelsAt + fileRow * stride;
    for (size_t x = 0; x < w; ++x) {
      const uint32_t v = s.pixel(int(x), int(y));
      switch (s.bits) {
        case 1:
          if (v & 1) row[x / 8] |= uint8_t(0x80 >> (x % 8));
          break;
        case 4:
          row[x / 2] |= uint8_t((v & 15) << (x % 2 ? 0 : 4));
          break;
        case 8:
          row[x] = uint8_t(v);
          break;
        case 24:
          row[3 * x] = uint8_t(v);
          row[3 * x + 1] = uint8_t(v >> 8);
          row[3 * x + 2] = uint8_t(v >> 16);
          break;
        case 32:
          Put32(b, size_t(row - b.data()) + 4 * x, v);
          break;
        default:
          break;
      }
    }
  }
  b.resize(b.size() - std::min(s.cutEnd, b.size()));
  return b;
}

inline std::vector<uint32_t> GreyPalette() {
  std::vector<uint32_t> p(256);
  for (uint32_t i = 0; i < 256; ++i) p[i] = i * 0x010101;
  return p;
}

}  // namespace fmtest
