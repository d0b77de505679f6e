// The print host's pictures: the DIB parser and the conversion to what the
// rasteriser draws.
#include "tools/printhost/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::unidrv::Picture p;
  std::string error;
  plat::unidrv::ReadBmp(data, size, &p, &error);
  return 0;
}
