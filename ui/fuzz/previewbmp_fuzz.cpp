// The preview's BMP reader (and the reduction of what it reads) over
// arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "ui/previewdib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ui::PalettePicture picture;
  if (!ui::ReadPreviewBmp(data, size, &picture)) return 0;
  // The reduction's cost grows with the picture; keep runs short.
  if (picture.bitsPerPixel == 24 && size_t(picture.width) * size_t(picture.height) <= (1u << 16))
    ui::ReduceTo8Bits(&picture);
  return 0;
}
