#include "platform/image.h"

#include <bit>
#include <fstream>
#include <new>

namespace plat {

namespace {

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

constexpr size_t kFileHeader = 14;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

// The 8-bit value of a channel given by a bit mask.
uint32_t Channel(uint32_t pixel, uint32_t mask) {
  if (!mask) return 0;
  int shift = std::countr_zero(mask);
  uint32_t max = mask >> shift;
  uint32_t v = (pixel & mask) >> shift;
  return max ? (v * 255 + max / 2) / max : 0;
}

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, Image& out) {
  out = Image();
  if (!data || size < kFileHeader + 40 || data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t pixelOffset = U32(data + 10);
  const uint8_t* info = data + kFileHeader;
  const uint32_t headerSize = U32(info);
  if (headerSize != 40 && headerSize != 108 && headerSize != 124) return false;
  if (size < kFileHeader + headerSize) return false;
  const int32_t width = int32_t(U32(info + 4));
  const int32_t rawHeight = int32_t(U32(info + 8));
  const uint16_t planes = U16(info + 12);
  const uint16_t bits = U16(info + 14);
  const uint32_t compression = U32(info + 16);
  uint32_t colorsUsed = U32(info + 32);
  if (planes != 1 || width <= 0 || width > kMaxImageSide || rawHeight == 0 || rawHeight == INT32_MIN) return false;
  const bool topDown = rawHeight < 0;
  const int32_t height = topDown ? -rawHeight : rawHeight;
  if (height > kMaxImageSide) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;

  uint32_t masks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
  size_t tableOffset = kFileHeader + headerSize;
  if (compression == kBiBitfields) {
    if (bits != 32) return false;
    const uint8_t* m = info + 40;
    if (headerSize == 40) {
      if (size < tableOffset + 12) return false;
      m = data + tableOffset;
      tableOffset += 12;
    }
    masks[0] = U32(m);
    masks[1] = U32(m + 4);
    masks[2] = U32(m + 8);
  } else if (compression != kBiRgb) {
    return false;
  }

  uint32_t palette[256] = {};
  uint32_t paletteSize = 0;
  if (bits <= 8) {
    const uint32_t maxColors = 1u << bits;
    if (colorsUsed == 0) colorsUsed = maxColors;
    if (colorsUsed > maxColors) return false;
    if (tableOffset > size || (size - tableOffset) / 4 < colorsUsed) return false;
    for (uint32_t i = 0; i < colorsUsed; ++i) {
      const uint8_t* e = data + tableOffset + 4 * i;
      palette[i] = (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0];
    }
    paletteSize = colorsUsed;
  }

  const uint64_t stride = ((uint64_t(width) * bits + 31) / 32) * 4;
  const uint64_t needed = stride * uint64_t(height);
  if (pixelOffset > size || size - pixelOffset < needed) return false;

  try {
    out.Pixels.assign(size_t(width) * size_t(height), 0);
  } catch (...) {
    out = Image();
    return false;
  }
  out.Width = width;
  out.Height = height;
  for (int32_t y = 0; y < height; ++y) {
    const int32_t fileRow = topDown ? y : height - 1 - y;
    const uint8_t* row = data + pixelOffset + stride * uint64_t(fileRow);
    uint32_t* dst = &out.Pixels[size_t(y) * size_t(width)];
    for (int32_t x = 0; x < width; ++x) {
      uint32_t px = 0;
      switch (bits) {
        case 1:
        case 4:
        case 8: {
          const uint32_t perByte = 8 / bits;
          const uint32_t byte = row[uint32_t(x) / perByte];
          const uint32_t shift = 8 - bits * (uint32_t(x) % perByte + 1);
          const uint32_t index = (byte >> shift) & ((1u << bits) - 1);
          px = index < paletteSize ? palette[index] : 0;
          break;
        }
        case 24: {
          const uint8_t* p = row + 3 * size_t(x);
          px = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
          break;
        }
        default: {
          const uint32_t v = U32(row + 4 * size_t(x));
          px = (Channel(v, masks[0]) << 16) | (Channel(v, masks[1]) << 8) | Channel(v, masks[2]);
          break;
        }
      }
      dst[x] = px;
    }
  }
  return true;
}

bool LoadBmpFile(const std::filesystem::path& path, Image& out) {
  out = Image();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  const auto fileSize = std::filesystem::file_size(path, ec);
  // Header and the largest picture accepted, with room for padding.
  constexpr uint64_t kMaxFile = uint64_t(kMaxImageSide) * kMaxImageSide * 4 + (1u << 20);
  if (ec || fileSize > kMaxFile) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(size_t(fileSize));
  } catch (...) {
    return false;
  }
  if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) return false;
  return DecodeBmp(bytes.data(), bytes.size(), out);
}

}  // namespace plat
