/*
 * Draws Picture pixels onto a device context, scaling by nearest neighbour into a 24-bit top-down
 * DIB clipped to the clip box. It also fits pictures or solid shapes into a preview box, keeping
 * their aspect ratio inside a 4-pixel margin.
 */
#include <algorithm>
#include <vector>

#include "platform/ui/raster.h"
#include "ui/pictures.h"

// Kept apart from the plug-in's other code: the raster header's bitmap types
// clash with those of the printing core's headers.
namespace ui {

void DrawPictureScaled(HDC dc, int x, int y, int width, int height, const Picture& picture) {
  if (!dc || IsEmpty(picture) || width == 0 || height == 0) return;
  // A negative size means the picture's own size on that axis.
  if (width < 0) width = picture.Width;
  if (height < 0) height = picture.Height;
  RECT clip{};
  if (GetClipBox(dc, &clip) == NULLREGION) return;
  // The target pixels inside the clip box, in 64 bits: a far-off or huge
  // rectangle must not overflow.
  const int64_t left = std::max<int64_t>(x, clip.left), top = std::max<int64_t>(y, clip.top);
  const int64_t right = std::min<int64_t>(int64_t(x) + width, clip.right);
  const int64_t bottom = std::min<int64_t>(int64_t(y) + height, clip.bottom);
  if (left >= right || top >= bottom) return;
  const int w = int(right - left), h = int(bottom - top);
  // DIB rows are padded to 4 bytes: a 5-pixel row needs 15 bytes and takes 16.
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  std::vector<uint8_t> bits(stride * size_t(h));
  for (int j = 0; j < h; ++j) {
    // Nearest-neighbour source row: with no clipping, a 10-row picture drawn 20 rows high maps
    // target row 5 to 5*10/20 = row 2.
    const int64_t sy = (top + j - y) * picture.Height / height;
    const uint32_t* row = picture.Pixels.data() + size_t(sy) * size_t(picture.Width);
    uint8_t* out = bits.data() + size_t(j) * stride;
    for (int i = 0; i < w; ++i) {
      const uint32_t c = row[(left + i - x) * picture.Width / width];
      // A 24-bit DIB stores blue, green and red in that order, so the low byte of each 0x00RRGGBB
      // pixel comes first.
      out[i * 3] = uint8_t(c);
      out[i * 3 + 1] = uint8_t(c >> 8);
      out[i * 3 + 2] = uint8_t(c >> 16);
    }
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  // A negative height makes row 0 of bits the top row on screen.
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, int(left), int(top), DWORD(w), DWORD(h), 0, 0, 0, UINT(h), bits.data(), &info, DIB_RGB_COLORS);
}

RECT FittedRect(const RECT& box, int32_t width, int32_t height) {
  const int bw = box.right - box.left, bh = box.bottom - box.top;
  if (width <= 0 || height <= 0) return box;
  // A wide picture takes the box width less 8 and is centred vertically. Any other picture takes
  // the height less 8 and is centred horizontally. Example: a 200x100 picture in a 100x60 box at
  // the origin gets fw 92, fh 46 and y 7, giving {4, 7, 96, 53}.
  if (width > height) {
    const int fw = bw - 8, fh = int(int64_t(fw) * height / width);
    const int y = box.top + (bh - fh + 1) / 2;
    return {box.left + 4, y, box.left + 4 + fw, y + fh};
  }
  const int fh = bh - 8, fw = int(int64_t(fh) * width / height);
  const int x = box.left + (bw - fw + 1) / 2;
  return {x, box.top + 4, x + fw, box.top + 4 + fh};
}

void PaintPreviewBackground(HDC dc, const RECT& box) {
  HBRUSH grey = CreateSolidBrush(RGB(130, 130, 130));
  FillRect(dc, &box, grey);
  DeleteObject(grey);
  FrameRect(dc, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

void DrawPictureFitted(HDC dc, const RECT& box, const Picture& picture) {
  if (IsEmpty(picture)) return;
  const RECT r = FittedRect(box, picture.Width, picture.Height);
  DrawPictureScaled(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, picture);
}

void FillPictureFitted(HDC dc, const RECT& box, const Picture& shape, bool black) {
  if (IsEmpty(shape)) return;
  const RECT r = FittedRect(box, shape.Width, shape.Height);
  // Only the fitted rectangle is filled; the shape's pixels are not drawn.
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(black ? BLACK_BRUSH : WHITE_BRUSH)));
}

}  // namespace ui
