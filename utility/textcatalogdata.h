// The constant texts behind BuildTextCatalog.
#pragma once
#include <cstddef>
#include <cstdint>

namespace utility {

struct TextEntry {
  uint32_t id;
  const char16_t* text;
};
extern const TextEntry kTextEntries[];
extern const size_t kTextEntryCount;

}  // namespace utility
