// The printer's status block as a printer returns it (USB vendor status or
// the network module's status reply): the first byte sets the automatic
// ribbon check, the rest is the block.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "drivercommon/printerstatus.h"
#include "drivercommon/privatedevmode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 257) return 0;
  dc::PrivateDevMode record{};
  record.AutoRbCheck = data[0] & 1;
  record.Ribbon = 3;
  DEVMODEW pub{};
  const std::vector<BYTE> block(data + 1, data + size);
  const INT taken = dc::ApplyStatusBlock(&record, &pub, block.data(), int32_t(block.size()));
  if (taken != (block.size() >= 40 ? 1 : 0)) __builtin_trap();
  if (taken && record.LaminatorCode != SHORT(block[33])) __builtin_trap();
  return 0;
}
