// The port monitors' "GetConfig" answers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace printerlink {

constexpr size_t kTcpPortConfigSize = 1560;
constexpr size_t kHidPortConfigSize = 528;
constexpr size_t kConfigAddressOffset = 520;
constexpr size_t kHostAddressField = 32;

// The host address (UTF-16LE at 520, NUL-terminated within the answer) as
// ASCII into a 32-byte field. False for more than 31 characters, a
// non-ASCII character or an answer too short to hold it.
bool ParseTcpPortConfig(const BYTE* answer, size_t size, char (&host)[kHostAddressField]);

// Vendor and product IDs (32-bit little-endian at 520 and 524).
bool ParseHidPortConfig(const BYTE* answer, size_t size, uint32_t& vid, uint32_t& pid);

}  // namespace printerlink
