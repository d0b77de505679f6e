/*
 * Builds BMP bytes with vtest::MakeBmp from a known pattern and checks that DecodeBmp gives back
 * the width, height and pixels for each depth, header size and row order. It also checks that
 * malformed bytes are refused with Pixels left empty, and that LoadBmpFile reads a written file
 * but refuses a missing path and a folder.
 */
#include <gtest/gtest.h>

#include "platform/image.h"
#include "platform/tempfiles.h"
#include "testing/bmpwriter.h"

using plat::Image;

namespace {
// Red is x*40, green y*60 and blue (x+y)*7; for the 5x3 images the largest values are 160, 120 and
// 42, so no channel spills into the next. For example, (1,2) gives 0x287815.
std::vector<uint32_t> Pattern(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[size_t(y * w + x)] = uint32_t((x * 40) << 16 | (y * 60) << 8 | (x + y) * 7);
  return px;
}
}  // namespace

TEST(Bmp, EveryDepthHeaderAndRowOrderDecodes) {
  struct Case {
    int bits, header;
    bool topDown;
  } cases[] = {{24, 40, false}, {24, 108, true}, {32, 124, false}, {32, 40, true},
               {8, 40, false},  {4, 108, false}, {1, 124, true}};
  // Five pixels at 24 bits is 15 bytes a row, so each row needs padding to a multiple of four.
  const int w = 5, h = 3;  // odd width: padded rows
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, header " << c.header);
    vtest::BmpOptions o;
    o.Bits = c.bits;
    o.HeaderSize = c.header;
    o.TopDown = c.topDown;
    std::vector<uint32_t> px = Pattern(w, h);
    std::vector<uint32_t> expect = px;
    // At palette depths, pixels become indices cycling 0-3 (0-1 at 1 bit), and the expected value
    // is the palette color. For example, pixel 5 at 4 bits is index 1, 0xFFFFFF.
    if (c.bits <= 8) {
      o.Palette = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00};
      if (c.bits == 1) o.Palette.resize(2);
      for (size_t i = 0; i < px.size(); ++i) {
        px[i] = uint32_t(i % (c.bits == 1 ? 2 : 4));
        expect[i] = o.Palette[px[i]];
      }
    }
    std::vector<uint8_t> bytes = vtest::MakeBmp(w, h, px, o);
    Image img;
    ASSERT_TRUE(plat::DecodeBmp(bytes.data(), bytes.size(), img));
    EXPECT_EQ(img.Width, w);
    EXPECT_EQ(img.Height, h);
    EXPECT_EQ(img.Pixels, expect);
  }
}

TEST(Bmp, MalformedFilesAreRefused) {
  std::vector<uint8_t> good = vtest::MakeBmp(4, 4, Pattern(4, 4));
  Image img;
  ASSERT_TRUE(plat::DecodeBmp(good.data(), good.size(), img));
  // Copies the good file and overwrites bytes starting at the given offset.
  auto mutate = [&](size_t at, std::vector<uint8_t> value) {
    std::vector<uint8_t> b = good;
    for (size_t i = 0; i < value.size(); ++i) b[at + i] = value[i];
    return b;
  };
  // The offsets below follow the BMP layout, little-endian: 10 pixel-data offset, 14 info-header
  // size, 18 width, 22 height, 26 planes, 28 bits per pixel, 30 compression.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"signature", mutate(0, {'X'})},
      {"truncated pixels", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
      {"RLE compression", mutate(30, {1})},
      {"15 bits", mutate(28, {15})},
      {"64-byte header", mutate(14, {64})},
      {"zero width", mutate(18, {0, 0, 0, 0})},
      {"zero height", mutate(22, {0, 0, 0, 0})},
      {"huge width", mutate(18, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"pixel offset past end", mutate(10, {0xFF, 0xFF, 0, 0})},
      {"two planes", mutate(26, {2})},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(plat::DecodeBmp(c.bytes.data(), c.bytes.size(), img));
    // A refused decode leaves Pixels empty, even though img held the good image before.
    EXPECT_TRUE(img.Pixels.empty());
  }
  // A palette larger than the depth allows.
  vtest::BmpOptions o;
  o.Bits = 1;
  // Three entries, at a depth that allows two.
  o.Palette = {0, 1, 2};
  std::vector<uint8_t> pal = vtest::MakeBmp(2, 2, {0, 1, 1, 0}, o);
  EXPECT_FALSE(plat::DecodeBmp(pal.data(), pal.size(), img));
}

TEST(Bmp, LoadsFromAFileAndRefusesOthers) {
  plat::TempFolderGuard dir;
  ASSERT_TRUE(vtest::WriteBmp(dir.path() / "a.bmp", 3, 2, Pattern(3, 2)));
  Image img;
  ASSERT_TRUE(plat::LoadBmpFile(dir.path() / "a.bmp", img));
  EXPECT_EQ(img.Pixels, Pattern(3, 2));
  EXPECT_FALSE(plat::LoadBmpFile(dir.path() / "missing.bmp", img));
  // A folder is refused like a missing file.
  EXPECT_FALSE(plat::LoadBmpFile(dir.path(), img));
}
