// Screen data made by screengen at build time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/resources.h"

extern "C" {
// 40 x 40 channels 0, S1 (channel 1 before its row turn) and 2, then
// 60 x 60 channels 0, 1 and 2.
__attribute__((visibility("hidden"))) extern const uint8_t ht_builtin_blob[];
__attribute__((visibility("hidden"))) extern const uint8_t ht_resource_blob[];
}

namespace ht {

constexpr size_t kBuiltin40Offset = 0;
constexpr size_t kBuiltin60Offset = 3 * 1600;

// The library's "DAT" resources.
extern const RESOURCE_ENTRY kScreenResources[];
extern const size_t kScreenResourceCount;

}  // namespace ht
