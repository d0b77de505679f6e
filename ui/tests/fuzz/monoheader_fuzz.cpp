// The card-bitmap check's header read over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "ui/pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ui::IsMonoCardHeader(data, size);
  return 0;
}
