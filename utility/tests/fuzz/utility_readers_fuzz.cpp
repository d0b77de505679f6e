// The typed-number, fixed-point, IPv4 and MAC readers over arbitrary UTF-16
// text (the input's bytes in little-endian pairs).
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "utility/paramcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
  (void)utility::ReadTypedInteger(text);
  int32_t hundredths = 0;
  if (utility::ReadHundredths(text, -5.05, 5.05, &hundredths) && (hundredths < -505 || hundredths > 505))
    __builtin_trap();
  std::array<uint8_t, 4> ip{};
  (void)utility::ParseIpAddress(text, ip);
  std::array<uint8_t, 6> mac{};
  if (utility::ParseMacAddress(text, mac) && mac[5] == 0) __builtin_trap();
  return 0;
}
