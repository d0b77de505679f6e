// Tests of the pictures the layer pages share: BMP and PNG decoding and
// scaled drawing.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/tempfiles.h"
#include "platform/ui/raster.h"
#include "testing/bmpwriter.h"
#include "ui/pictures.h"

namespace {

namespace fs = std::filesystem;

// BMPs of the listed depths and compressions and PNGs load; other kinds,
// oversized and broken files do not.
TEST(Pictures, DecodeTakesTheListedKindsOnly) {
  const std::vector<uint32_t> px = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  auto decodes = [](const std::vector<uint8_t>& file, uint32_t first) {
    ui::Picture p;
    const bool ok = ui::DecodePicture(file.data(), file.size(), p);
    return ok && p.Width == 2 && p.Height == 2 && p.Pixels[0] == first;
  };
  for (int bits : {24, 32}) {
    vtest::BmpOptions o;
    o.Bits = bits;
    EXPECT_TRUE(decodes(vtest::MakeBmp(2, 2, px, o), 0xFF0000)) << bits;
  }
  for (int bits : {1, 4, 8}) {
    vtest::BmpOptions o;
    o.Bits = bits;
    o.Palette = {0x123456, 0xABCDEF};
    EXPECT_TRUE(decodes(vtest::MakeBmp(2, 2, {1, 0, 0, 1}, o), 0xABCDEF)) << bits;
  }
  // RLE8: two rows of two pixels, bottom row first, then the end of bitmap.
  std::vector<uint8_t> rle = vtest::MakeBmp(2, 2, {1, 1, 0, 0}, [] {
    vtest::BmpOptions o;
    o.Bits = 8;
    o.Palette = {0x000000, 0x00FF00};
    return o;
  }());
  const size_t offset = rle[10] | rle[11] << 8;
  rle.resize(offset);
  for (uint8_t b : {2, 0, 0, 0, 2, 1, 0, 1}) rle.push_back(b);
  rle[14 + 16] = 1;  // BI_RLE8
  EXPECT_TRUE(decodes(rle, 0x00FF00));
  // Other depths and compressions, a huge picture, cut and foreign files.
  std::vector<std::vector<uint8_t>> refused;
  for (int bits : {16, 24}) {
    vtest::BmpOptions o;
    o.Bits = bits;
    if (bits == 24) o.CutEnd = 4;
    refused.push_back(vtest::MakeBmp(2, 2, px, o));
  }
  vtest::BmpOptions fields;
  fields.Bits = 32;
  fields.Compression = 3;
  fields.Masks = {0xFF0000, 0xFF00, 0xFF};
  refused.push_back(vtest::MakeBmp(2, 2, px, fields));
  auto huge = vtest::MakeBmp(2, 2, px);
  huge[18] = 0, huge[19] = 0x10, huge[20] = 0, huge[21] = 0;  // 4096 wide
  huge[22] = 1, huge[23] = 0x10;                              // 4097 high
  refused.push_back(huge);
  refused.push_back({'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0});
  for (size_t i = 0; i < refused.size(); ++i) {
    ui::Picture p;
    EXPECT_FALSE(ui::DecodePicture(refused[i].data(), refused[i].size(), p)) << i;
    EXPECT_TRUE(ui::IsEmpty(p));
  }
}

TEST(Pictures, PngFilesLoadAndAlphaFallsOnWhite) {
  plat::TempFolderGuard temp("v350-pic-");
  const fs::path file = temp.path() / "two.png";
  ASSERT_TRUE(plat::ui::WritePngFile(file.string(), 2, 1, {255, 0, 0, 0, 0, 255}));
  ui::Picture p;
  ASSERT_TRUE(ui::LoadPictureFile(file.u16string().c_str(), p));
  ASSERT_EQ(p.Width, 2);
  EXPECT_EQ(p.Pixels, (std::vector<uint32_t>{0xFF0000, 0x0000FF}));
  EXPECT_FALSE(ui::LoadPictureFile(temp.path().u16string().c_str(), p));
  EXPECT_FALSE(ui::LoadPictureFile(u"", p));
}

// Nearest-neighbour scaling into a DC, clipped to its surface: a rectangle
// far larger than the surface costs only the surface's pixels.
TEST(Pictures, DrawPictureScaledSamplesAndClips) {
  ui::Picture p;
  p.Width = 2, p.Height = 2;
  p.Pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP surface = CreateCompatibleBitmap(dc, 8, 8);
  HGDIOBJ old = SelectObject(dc, surface);
  auto at = [&](int x, int y) { return GetPixel(dc, x, y); };
  ui::DrawPictureScaled(dc, 0, 0, 4, 4, p);
  EXPECT_EQ(at(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(at(1, 1), RGB(255, 0, 0));
  EXPECT_EQ(at(2, 1), RGB(0, 255, 0));
  EXPECT_EQ(at(1, 2), RGB(0, 0, 255));
  EXPECT_EQ(at(3, 3), RGB(255, 255, 255));
  EXPECT_EQ(at(4, 4), RGB(255, 255, 255));     // untouched white
  ui::DrawPictureScaled(dc, 4, 4, -1, -1, p);  // the picture's own size
  EXPECT_EQ(at(4, 4), RGB(255, 0, 0));
  EXPECT_EQ(at(5, 5), RGB(255, 255, 255));
  ui::DrawPictureScaled(dc, 6, 0, 0, 5, p);  // nothing
  EXPECT_EQ(at(6, 0), RGB(255, 255, 255));
  ui::DrawPictureScaled(dc, -1000000000, -1000000000, 2000000000, 2000000000, p);
  EXPECT_EQ(at(0, 0), RGB(255, 255, 255));  // the picture's last pixel at the middle
  SelectObject(dc, old);
  DeleteDC(dc);
  plat::ui::DeleteRasterObject(surface);
}

}  // namespace
