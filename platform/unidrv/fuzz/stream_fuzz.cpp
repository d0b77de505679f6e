/*
 * Fuzz entry point: feeds arbitrary bytes to SummariseStream and ignores its result.
 */
#include "platform/unidrv/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string summary, error;
  plat::unidrv::SummariseStream(data, size, &summary, &error);
  return 0;
}
