// BMP decoding over arbitrary file bytes.
#include <cstddef>
#include <cstdint>

#include "platform/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::Image image;
  if (plat::DecodeBmp(data, size, image)) {
    volatile uint32_t sink = 0;
    for (uint32_t px : image.Pixels) sink = sink + px;
  }
  return 0;
}
