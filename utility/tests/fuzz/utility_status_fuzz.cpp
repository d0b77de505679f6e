// The poll's status reply and the vendor status block.
#include <array>
#include <cstddef>
#include <cstdint>

#include "utility/blocktransfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::array<uint8_t, 32> reply{};
  if (utility::ParseStatusReply(data, size, reply) && size < 40) __builtin_trap();
  utility::ParamStore store;
  if (utility::KeepStatusBlock(data, size, store) && store.ribbonType != data[10]) __builtin_trap();
  return 0;
}
