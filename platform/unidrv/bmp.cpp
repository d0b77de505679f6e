/*
 * Parses an in-memory BMP into a Picture, or reads a whole file and parses that. ReadBmp checks
 * the signature, header fields, size limits and that every byte it reads lies inside the buffer.
 * It then copies the optional palette and the pixel rows, flipping bottom-up files so
 * Picture::rows is always top-down.
 */
#include "platform/unidrv/bmp.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace plat::unidrv {
namespace {

// Little-endian reads, the byte order BMP fields are stored in.
uint32_t U32(const BYTE* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint16_t U16(const BYTE* p) { return uint16_t(p[0] | (p[1] << 8)); }

bool Fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

constexpr LONG kMaxSide = 20000;

}  // namespace

bool ReadBmp(const BYTE* data, size_t size, Picture* out, std::string* error) {
  if (!data || size < 14 + 40) return Fail(error, "not a BMP file (too short)");
  if (data[0] != 'B' || data[1] != 'M') return Fail(error, "not a BMP file (no BM signature)");
  uint32_t pixelOffset = U32(data + 10);
  const BYTE* h = data + 14;
  uint32_t headerSize = U32(h);
  // size is at least 54 here, so size - 14 cannot wrap.
  if (headerSize < 40 || headerSize > size - 14) return Fail(error, "BMP header size is not supported");
  int32_t width = int32_t(U32(h + 4));
  int32_t height = int32_t(U32(h + 8));
  uint16_t planes = U16(h + 12);
  uint16_t bits = U16(h + 14);
  uint32_t compression = U32(h + 16);
  uint32_t colorsUsed = U32(h + 32);
  if (planes != 1) return Fail(error, "BMP planes must be 1");
  if (bits != 24 && bits != 1) return Fail(error, "only 24-bit and 1-bit BMP pictures are supported");
  if (compression != 0) return Fail(error, "compressed BMP pictures are not supported");
  if (width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide)
    return Fail(error, "BMP size out of range");
  bool topDown = height < 0;
  LONG rows = topDown ? -height : height;
  // Rows pad to a multiple of 4 bytes: a 24-bit row 3 pixels wide is (72 + 31) / 32 * 4 = 12
  // bytes, and a 1-bit row 33 pixels wide is 8.
  size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
  // pixelOffset is checked against size before the subtraction, so size - pixelOffset cannot wrap.
  if (pixelOffset < 14 + headerSize || pixelOffset > size || size - pixelOffset < stride * size_t(rows))
    return Fail(error, "BMP pixel data is truncated");
  // out is written only at the end, so any failure leaves it unchanged.
  Picture p;
  p.width = width;
  p.height = rows;
  p.bits = bits;
  p.stride = stride;
  if (bits == 1) {
    // Zero colours used means two; at most two entries are read, and with one entry palette[1]
    // keeps its default.
    uint32_t entries = colorsUsed ? colorsUsed : 2;
    if (entries > 2) entries = 2;
    size_t paletteAt = 14 + size_t(headerSize);
    if (paletteAt + entries * 4 > pixelOffset) return Fail(error, "BMP palette is truncated");
    for (uint32_t i = 0; i < entries; ++i) {
      const BYTE* e = data + paletteAt + i * 4;
      // Entries are stored blue, green, red, reserved.
      p.palette[i] = (ULONG(e[2]) << 16) | (ULONG(e[1]) << 8) | e[0];
    }
  }
  p.rows.resize(stride * size_t(rows));
  for (LONG y = 0; y < rows; ++y) {
    // In a bottom-up file with 3 rows, output row 0 comes from stored row 2.
    LONG from = topDown ? y : rows - 1 - y;
    std::memcpy(p.rows.data() + size_t(y) * stride, data + pixelOffset + size_t(from) * stride, stride);
  }
  *out = std::move(p);
  return true;
}

bool ReadBmpFile(const std::string& path, Picture* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot open the picture file");
  // An empty file gives size 0, which ReadBmp rejects as too short.
  std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ReadBmp(bytes.data(), bytes.size(), out, error);
}

}  // namespace plat::unidrv
