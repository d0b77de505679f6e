#include "platform/unidrv/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::unidrv::Picture p;
  std::string error;
  plat::unidrv::ReadBmp(data, size, &p, &error);
  return 0;
}
