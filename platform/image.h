// Picture loading: Windows bitmap files (BMP). Uncompressed 1, 4, 8, 24 and
// 32 bits per pixel (32 also with bit fields), 40-, 108- and 124-byte info
// headers, bottom-up and top-down rows. Anything else fails to load.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace plat {

struct Image {
  int32_t Width = 0;
  int32_t Height = 0;
  // Top-down rows of 0x00RRGGBB.
  std::vector<uint32_t> Pixels;
  uint32_t At(int32_t x, int32_t y) const { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }
};

// The largest picture accepted, in pixels along either side.
constexpr int32_t kMaxImageSide = 32768;

// False for a malformed or unsupported file; the image is then empty.
bool DecodeBmp(const uint8_t* data, size_t size, Image& out);
bool LoadBmpFile(const std::filesystem::path& path, Image& out);

}  // namespace plat
