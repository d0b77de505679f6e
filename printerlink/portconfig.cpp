/*
 * Decodes the port monitors' GetConfig answers: the TCP port's host address as ASCII, and the HID
 * port's vendor and product IDs.
 */
#include "printerlink/portconfig.h"

#include <cstring>

namespace printerlink {

bool ParseTcpPortConfig(const BYTE* answer, size_t size, char (&host)[kHostAddressField]) {
  if (!answer || size < kConfigAddressOffset + 2) return false;
  // Built in a local copy, so host is left untouched when the answer is refused.
  char text[kHostAddressField] = {};
  size_t n = 0;
  for (size_t at = kConfigAddressOffset;; at += 2) {
    if (at + 2 > size) return false;  // no terminator inside the answer
    // A little-endian 16-bit unit: the bytes 0x31, 0x00 give 0x0031, which is '1', and a 0, 0 pair
    // ends the address.
    const uint16_t unit = uint16_t(answer[at] | (answer[at + 1] << 8));
    if (unit == 0) break;
    // The n + 1 test keeps room for the NUL, so at most 31 characters fit the 32-byte field.
    if (unit > 0x7F || n + 1 >= kHostAddressField) return false;
    text[n++] = char(unit);
  }
  std::memcpy(host, text, sizeof text);
  return true;
}

bool ParseHidPortConfig(const BYTE* answer, size_t size, uint32_t& vid, uint32_t& pid) {
  if (!answer || size < kHidPortConfigSize) return false;
  // Bytes 34 12 00 00 at offset 520 give vid 0x1234.
  auto le32 = [&](size_t at) {
    return uint32_t(answer[at]) | uint32_t(answer[at + 1]) << 8 | uint32_t(answer[at + 2]) << 16 |
           uint32_t(answer[at + 3]) << 24;
  };
  vid = le32(520);
  pid = le32(524);
  return true;
}

}  // namespace printerlink
