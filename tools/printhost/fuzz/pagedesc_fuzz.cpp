/*
 * Feeds arbitrary bytes as text to the page description parser, discarding its result.
 */
#include "tools/printhost/pagedesc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::unidrv::PageDescription d;
  std::string error;
  plat::unidrv::ParsePageDescription(std::string_view(reinterpret_cast<const char*>(data), size), &d, &error);
  return 0;
}
