// A key's values file from arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/registry_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto values = plat::detail::ParseRegistryValues(std::string_view(reinterpret_cast<const char*>(data), size));
  // Only values that parsed are formatted again, so the formatter sees parser output alone.
  if (values) (void)plat::detail::FormatRegistryValues(*values);
  return 0;
}
