// libFuzzer target: any bytes through the bitmap reader, into targets of
// both orientations, with and without the half turn.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formatter/bitmapreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> target(64 * 48);
  fm::BitmapReader reader;
  reader.LoadBytesFitted(data, size, target.data(), 64, 48, 0);
  reader.LoadBytesFitted(data, size, target.data(), 48, 64, 1);
  return 0;
}
