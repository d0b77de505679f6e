/*
 * Passes arbitrary bytes to ReadHidReportLengths; only crashes or sanitizer faults count as
 * failures.
 */
#include <cstddef>
#include <cstdint>

#include "platform/hid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::HidCaps caps;
  plat::ReadHidReportLengths(data, size, caps);
  return 0;
}
