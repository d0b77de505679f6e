/*
 * Parses arbitrary bytes as TCP and HID port configurations, and traps if a parsed host address
 * lacks its final terminator.
 */
#include <cstddef>
#include <cstdint>

#include "printerlink/portconfig.h"

using namespace printerlink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char host[kHostAddressField];
  if (ParseTcpPortConfig(data, size, host) && host[kHostAddressField - 1] != 0) __builtin_trap();
  uint32_t vid, pid;
  ParseHidPortConfig(data, size, vid, pid);
  return 0;
}
