/*
 * Treats arbitrary bytes as a device path, cut at the first zero byte, and traps if ParseVidPid
 * succeeds with an id above 16 bits.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "printerlink/hidreport.h"

using namespace printerlink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  uint32_t pid = 0, vid = 0;
  if (ParseVidPid(path.c_str(), pid, vid) && (pid > 0xFFFF || vid > 0xFFFF)) __builtin_trap();
  return 0;
}
