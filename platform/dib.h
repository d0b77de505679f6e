// Device-independent bitmaps as Windows reads them: BMP files and packed
// DIBs (info header, colour table, bits). 1, 4, 8, 16, 24 and 32 bits per
// pixel; uncompressed, RLE8, RLE4 and bit fields; 12- and 64-byte OS/2
// headers and 40-, 52-, 56-, 108- and 124-byte info headers; bottom-up and
// top-down rows. Every field is checked against the bytes that back it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace plat {

// The largest picture accepted, in pixels along either side.
constexpr int32_t kMaxDibSide = 32768;
// The most pixels an RLE picture may have. A few bytes of RLE (an end of
// bitmap) can describe a picture of any size, so the file cannot bound it:
// 4096 x 4096, three times a whole card at 1200 dpi (4224 x 1324).
constexpr int64_t kMaxRlePixels = int64_t(1) << 24;

struct Dib {
  int32_t Width = 0;
  int32_t Height = 0;
  // 1, 4 or 8: rows of palette indices packed as in the file (RLE pictures
  // are unpacked to 8). 32: B, G, R, A bytes for every other depth.
  int Bits = 0;
  // 32 bits: the fourth byte is the source's alpha (32-bit BI_RGB, or an
  // alpha mask); otherwise it is 255.
  bool HasAlpha = false;
  size_t Stride = 0;              // bytes per row, DWORD-padded
  std::vector<uint8_t> Rows;      // top-down
  std::vector<uint32_t> Palette;  // 0x00RRGGBB, for 1, 4 and 8 bits

  // The colour of a pixel, 0x00RRGGBB; an index past the palette is black.
  uint32_t At(int32_t x, int32_t y) const;
};

// False with the reason for anything Windows would not read; out is then
// empty. A packed DIB has no file header; its bits follow the colour table.
bool ParseBmpFile(const uint8_t* data, size_t size, Dib& out, std::string* error = nullptr);
bool ParsePackedDib(const uint8_t* data, size_t size, Dib& out, std::string* error = nullptr);
// Reads a BMP file; a folder, a link to one or an unreadable file is an
// error, never an exception.
bool ReadBmpFile(const std::filesystem::path& path, Dib& out, std::string* error = nullptr);

}  // namespace plat
