/*
 * Traps whenever ParseHidInputReport, given arbitrary bytes, reports more than the 1024-byte
 * buffer holds.
 */
#include <cstddef>
#include <cstdint>

#include "printerlink/hidreport.h"

using namespace printerlink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BYTE buffer[1024];
  const int32_t n = ParseHidInputReport(data, size, buffer, sizeof buffer);
  if (n > int32_t(sizeof buffer)) __builtin_trap();
  return 0;
}
