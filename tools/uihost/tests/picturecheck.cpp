// Decoding of the snapshots, apart from the printing core's headers whose
// bitmap types clash with the raster ones.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ui/raster.h"

// Reads the whole file and decodes it as PNG. It accepts the picture only if the bitmap's
// dimensions can be read and are not empty.
bool DecodesAsPicture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  HBITMAP picture = plat::ui::DecodePng(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
  if (!picture) return false;
  BITMAP info{};
  // Only a zero height is refused, because a top-down bitmap reports a negative bmHeight.
  const bool drawn = GetObjectW(picture, sizeof info, &info) && info.bmWidth > 0 && info.bmHeight != 0;
  // The decoded bitmap is freed on both the true and the false outcome.
  plat::ui::DeleteRasterObject(picture);
  return drawn;
}

namespace {

// Decodes like DecodesAsPicture but hands back the pixels as RGB bytes, 3 per pixel, row after
// row.
bool ReadPng(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgb) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  HBITMAP picture = plat::ui::DecodePng(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
  if (!picture) return false;
  const bool ok = plat::ui::ReadBitmapRgb(picture, width, height, rgb);
  plat::ui::DeleteRasterObject(picture);
  return ok;
}

}  // namespace

// Slides a square from the resource bitmap's top-left corner over every position in the snapshot,
// needing an exact match.
bool ShowsBitmap(const std::string& path, HMODULE module, int id) {
  int w = 0, h = 0, bw = 0, bh = 0;
  std::vector<uint8_t> shot, bitmap;
  if (!ReadPng(path, &w, &h, &shot)) return false;
  HANDLE b = LoadImageW(module, MAKEINTRESOURCEW(WORD(id)), IMAGE_BITMAP, 0, 0, 0);
  if (!b) return false;
  const bool read = plat::ui::ReadBitmapRgb(static_cast<HBITMAP>(b), &bw, &bh, &bitmap);
  plat::ui::DeleteRasterObject(b);
  if (!read) return false;
  // The bitmap's top left corner, 32 x 32, anywhere in the picture.
  const int side = std::min({32, bw, bh});
  // The bound y + side <= h keeps the square inside the picture. A snapshot smaller than the
  // square is checked nowhere and fails.
  for (int y = 0; y + side <= h; ++y)
    for (int x = 0; x + side <= w; ++x) {
      bool same = true;
      for (int dy = 0; same && dy < side; ++dy)
        same = std::equal(bitmap.begin() + ptrdiff_t(dy * bw * 3), bitmap.begin() + ptrdiff_t((dy * bw + side) * 3),
                          shot.begin() + ptrdiff_t(((y + dy) * w + x) * 3));
      if (same) return true;
    }
  return false;
}
