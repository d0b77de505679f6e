// The DIB parser over arbitrary bytes, as a BMP file and as a packed DIB,
// and the picture loader on top of it.
#include <cstddef>
#include <cstdint>

#include "platform/dib.h"
#include "platform/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  volatile uint32_t sink = 0;
  plat::Dib dib;
  if (plat::ParsePackedDib(data, size, dib))
    for (int32_t y = 0; y < dib.Height; ++y) sink = sink + dib.At(dib.Width - 1, y);
  plat::Image image;
  if (plat::DecodeBmp(data, size, image))
    for (uint32_t px : image.Pixels) sink = sink + px;
  return 0;
}
