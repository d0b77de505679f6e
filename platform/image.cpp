/*
 * Decodes BMP bytes or files into an Image by first parsing them into a Dib, then copying it pixel
 * by pixel into Image.Pixels, row y at offset y*Width. Both entry points empty the output first,
 * so it stays empty on any failure.
 */
#include "platform/image.h"

#include <new>

namespace plat {

namespace {

bool ToImage(const Dib& dib, Image& out, std::string* error) {
  try {
    // Width*Height is computed in size_t; a failed allocation empties the image and reports the
    // reason instead of throwing.
    out.Pixels.resize(size_t(dib.Width) * size_t(dib.Height));
  } catch (const std::bad_alloc&) {
    out = Image();
    if (error) *error = "not enough memory for the picture";
    return false;
  }
  out.Width = dib.Width;
  out.Height = dib.Height;
  for (int32_t y = 0; y < dib.Height; ++y) {
    uint32_t* dst = &out.Pixels[size_t(y) * size_t(dib.Width)];
    for (int32_t x = 0; x < dib.Width; ++x) dst[x] = dib.At(x, y);
  }
  return true;
}

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, Image& out, std::string* error) {
  out = Image();
  Dib dib;
  return ParseBmpFile(data, size, dib, error) && ToImage(dib, out, error);
}

bool LoadBmpFile(const std::filesystem::path& path, Image& out, std::string* error) {
  out = Image();
  Dib dib;
  return ReadBmpFile(path, dib, error) && ToImage(dib, out, error);
}

}  // namespace plat
