// The picture loader behind the layer previews over arbitrary bytes: BMP
// and PNG decoding, then a scaled draw into a small surface.
#include <cstddef>
#include <cstdint>

#include "platform/ui/raster.h"
#include "ui/pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ui::Picture picture;
  if (!ui::DecodePicture(data, size, picture)) return 0;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP surface = CreateCompatibleBitmap(dc, 37, 23);
  HGDIOBJ old = SelectObject(dc, surface);
  ui::DrawPictureScaled(dc, -3, 2, 45, 17, picture);
  SelectObject(dc, old);
  DeleteDC(dc);
  plat::ui::DeleteRasterObject(surface);
  return 0;
}
