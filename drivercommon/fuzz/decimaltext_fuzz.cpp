// Decimal text from a dialog field: two limits, then UTF-16 units.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "drivercommon/systemhelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const INT maxAfter = INT(int8_t(data[0]));
  const INT maxBefore = INT(int8_t(data[1]));
  std::vector<WCHAR> text((size - 2) / 2 + 1, 0);
  std::memcpy(text.data(), data + 2, (size - 2) / 2 * 2);
  double value = 0;
  (void)dc::ParseDecimalText(text.data(), text.size() - 1, &value, maxAfter, maxBefore);
  return 0;
}
