// Profile look-ups over arbitrary file bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The bytes are decoded to text first, so the look-ups see whatever DecodeTextFileBytes makes of
  // them.
  std::u16string text = plat::DecodeTextFileBytes(bytes);
  (void)plat::ProfileValue(text, u"English", u"4D000201");
  (void)plat::ProfileNames(text, nullptr);
  // A section in lower case, unlike the value look-up's "English".
  std::u16string_view section = u"english";
  (void)plat::ProfileNames(text, &section);
  return 0;
}
