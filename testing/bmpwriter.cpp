/*
 * Builds BMP file bytes in memory for test fixtures and can write them to disk. MakeBmp lays out
 * the 14-byte file header, then either the 12-byte core header with 16-bit fields or a larger
 * header with 32-bit ones, then optional bit masks, the palette, a gap and the pixel rows. Rows
 * are padded to 4 bytes and stored bottom-up unless TopDown is set, and CutEnd can drop bytes from
 * the end to make a truncated file. WriteBmp stores those bytes unchanged.
 */
#include "testing/bmpwriter.h"

#include <algorithm>
#include <fstream>

namespace vtest {

namespace {
// Little-endian writers for 16- and 32-bit header fields.
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}
}  // namespace

std::vector<uint8_t> MakeBmp(int width, int height, const std::vector<uint32_t>& pixels, const BmpOptions& o) {
  const bool core = o.HeaderSize == 12;
  const size_t entry = core ? 3 : 4;
  // Only 1, 4 and 8 bits carry a palette; core headers use 3-byte entries, the others 4.
  const size_t paletteBytes = o.Bits <= 8 ? entry * o.Palette.size() : 0;
  // Masks take extra room only after a 40-byte header; larger headers hold them inside.
  const size_t maskBytes = o.HeaderSize == 40 && !o.Masks.empty() ? 4 * o.Masks.size() : 0;
  // Rows are padded to whole 32-bit words; for example, 3 pixels at 24 bits give (72 + 31) / 32 =
  // 3 words, so 12 bytes.
  const size_t stride = ((size_t(width) * size_t(o.Bits) + 31) / 32) * 4;
  const size_t tableAt = 14 + size_t(o.HeaderSize) + maskBytes;
  const size_t offset = tableAt + paletteBytes + o.Gap;
  std::vector<uint8_t> v(offset + stride * size_t(height), 0);
  v[0] = 'B';
  v[1] = 'M';
  Put32(v, 2, uint32_t(v.size()));
  // UINT32_MAX means the offset field points to where the pixels really start.
  Put32(v, 10, o.PixelOffset == UINT32_MAX ? uint32_t(offset) : o.PixelOffset);
  Put32(v, 14, uint32_t(o.HeaderSize));
  if (core) {
    Put16(v, 18, uint32_t(width));
    Put16(v, 20, uint32_t(height));
    Put16(v, 22, 1);
    Put16(v, 24, uint32_t(o.Bits));
  } else {
    Put32(v, 18, uint32_t(width));
    // A negative height marks top-down rows.
    Put32(v, 22, uint32_t(o.TopDown ? -height : height));
    Put16(v, 26, 1);
    Put16(v, 28, uint32_t(o.Bits));
    Put32(v, 30, o.Compression);
    Put32(v, 34, uint32_t(stride * size_t(height)));
    // The colours-used field, so a short palette is read with its true count.
    if (o.Bits <= 8) Put32(v, 46, uint32_t(o.Palette.size()));
    // Either way the masks start at offset 54, right after the 40-byte header's fields.
    for (size_t i = 0; i < o.Masks.size(); ++i) Put32(v, (maskBytes ? tableAt - maskBytes : 54) + 4 * i, o.Masks[i]);
  }
  for (size_t i = 0; o.Bits <= 8 && i < o.Palette.size(); ++i) {
    for (size_t k = 0; k < entry; ++k) v[tableAt + entry * i + k] = uint8_t(o.Palette[i] >> (8 * k));
  }
  for (int y = 0; y < height; ++y) {
    // The input rows are top-down, so a bottom-up file stores input row 0 last.
    const int fileRow = o.TopDown ? y : height - 1 - y;
    uint8_t* row = v.data() + offset + stride * size_t(fileRow);
    for (int x = 0; x < width; ++x) {
      const uint32_t px = pixels[size_t(y) * size_t(width) + size_t(x)];
      switch (o.Bits) {
        case 1:
        case 4:
        case 8: {
          const int perByte = 8 / o.Bits;
          // The leftmost pixel takes the high bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
          const int shift = 8 - o.Bits * (x % perByte + 1);
          // OR works because the buffer starts zeroed.
          row[x / perByte] = uint8_t(row[x / perByte] | ((px & ((1u << o.Bits) - 1)) << shift));
          break;
        }
        case 16:
          row[2 * x] = uint8_t(px);
          row[2 * x + 1] = uint8_t(px >> 8);
          break;
        case 24:
          row[3 * x] = uint8_t(px);
          row[3 * x + 1] = uint8_t(px >> 8);
          row[3 * x + 2] = uint8_t(px >> 16);
          break;
        default:
          row[4 * x] = uint8_t(px);
          row[4 * x + 1] = uint8_t(px >> 8);
          row[4 * x + 2] = uint8_t(px >> 16);
          // Without masks, the fourth byte stays zero.
          row[4 * x + 3] = o.Masks.empty() ? 0 : uint8_t(px >> 24);
          break;
      }
    }
  }
  // CutEnd is clamped, so a value larger than the file leaves it empty.
  v.resize(v.size() - std::min(o.CutEnd, v.size()));
  return v;
}

bool WriteBmp(const std::filesystem::path& path, int width, int height, const std::vector<uint32_t>& pixels,
              const BmpOptions& options) {
  std::vector<uint8_t> bytes = MakeBmp(width, height, pixels, options);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // True only if the stream opened and the write went through.
  return bool(out);
}

}  // namespace vtest
