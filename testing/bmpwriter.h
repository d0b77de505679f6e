// Small BMP fixtures: uncompressed 1, 4, 8, 24 or 32 bits per pixel.
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

namespace vtest {

struct BmpOptions {
  int Bits = 24;            // 1, 4, 8, 24 or 32
  int HeaderSize = 40;      // 40, 108 or 124
  bool TopDown = false;
  // For 1, 4 and 8 bits: the colours (0x00RRGGBB); pixels are indices.
  std::vector<uint32_t> Palette;
};

// Pixels are top-down rows of width: colours 0x00RRGGBB, or palette indices.
std::vector<uint8_t> MakeBmp(int width, int height, const std::vector<uint32_t>& pixels,
                             const BmpOptions& options = {});
bool WriteBmp(const std::filesystem::path& path, int width, int height, const std::vector<uint32_t>& pixels,
              const BmpOptions& options = {});

}  // namespace vtest
