// The print host's pictures: the DIB parser (compiled in so the fuzzer sees
// its coverage) and the conversion to what the rasteriser draws.
#include "platform/dib.cpp"  // NOLINT(bugprone-suspicious-include)
#include "platform/unidrv/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::unidrv::Picture p;
  std::string error;
  plat::unidrv::ReadBmp(data, size, &p, &error);
  return 0;
}
