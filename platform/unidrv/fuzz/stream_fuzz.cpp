#include "platform/unidrv/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::unidrv::StreamSummary s;
  std::string error;
  if (plat::unidrv::ReadStream(data, size, &s, &error)) plat::unidrv::FormatSummary(s);
  return 0;
}
