// Small BMP fixtures: 1, 4, 8, 16, 24 or 32 bits per pixel, and broken files.
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

namespace vtest {

struct BmpOptions {
  int Bits = 24;            // 1, 4, 8, 16, 24 or 32
  int HeaderSize = 40;      // 12 (OS/2, three-byte colours), 40, 52, 56, 64, 108 or 124
  bool TopDown = false;
  // For 1, 4 and 8 bits: the colours (0x00RRGGBB); pixels are indices. A
  // palette shorter than 2^Bits is written with its colour count.
  std::vector<uint32_t> Palette;
  // Broken and unusual files.
  uint32_t Compression = 0;           // the header's compression field
  // Bit fields (red, green, blue and, from 56-byte headers, alpha): in the
  // header, or after a 40-byte one. With masks, 32-bit pixels are written
  // as they stand.
  std::vector<uint32_t> Masks;
  size_t Gap = 0;                     // bytes between the palette and the pixels
  uint32_t PixelOffset = UINT32_MAX;  // the offset field; default: where the pixels are
  size_t CutEnd = 0;                  // bytes dropped from the end of the file
};

// Pixels are top-down rows of width: colours 0x00RRGGBB, or palette indices.
std::vector<uint8_t> MakeBmp(int width, int height, const std::vector<uint32_t>& pixels,
                             const BmpOptions& options = {});
bool WriteBmp(const std::filesystem::path& path, int width, int height, const std::vector<uint32_t>& pixels,
              const BmpOptions& options = {});

}  // namespace vtest
