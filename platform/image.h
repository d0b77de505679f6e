// Picture loading: Windows bitmap files (BMP), read by the DIB parser
// (dib.h) as Windows reads them, as 0x00RRGGBB pixels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dib.h"

namespace plat {

struct Image {
  int32_t Width = 0;
  int32_t Height = 0;
  // Top-down rows of 0x00RRGGBB.
  std::vector<uint32_t> Pixels;
  uint32_t At(int32_t x, int32_t y) const { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }
};

// The largest picture accepted, in pixels along either side.
constexpr int32_t kMaxImageSide = kMaxDibSide;

// False (with the reason) for a malformed or unsupported file; the image is
// then empty.
bool DecodeBmp(const uint8_t* data, size_t size, Image& out, std::string* error = nullptr);
bool LoadBmpFile(const std::filesystem::path& path, Image& out, std::string* error = nullptr);

}  // namespace plat
