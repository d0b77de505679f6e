/*
 * Checks the BMP reader against pictures written by other tools and against files built byte by
 * byte with vtest::MakeBmp. Pictures from data/ must decode to one of three coordinate patterns.
 * Built files cover header sizes, bit fields, OS/2 colour tables and RLE streams, and RLE results
 * are read back as rows of palette-index letters. Broken files must be refused with an error
 * naming the cause and leave no rows. RLE sizes have a pixel cap, and paths that are folders,
 * FIFOs or missing must give plain errors.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dib.h"
#include "platform/image.h"
#include "platform/tempfiles.h"
#include "testing/bmpwriter.h"

namespace {

// The pictures in data/ were written by other programs (make_pictures.py)
// from these three patterns.
constexpr int kW = 13, kH = 7;
uint32_t Colour(int x, int y) {
  // Eight entries, so the index is taken modulo 8; for x = 1, y = 1 it is (3 + 5 + 1) % 8 = 1, the
  // second entry.
  constexpr uint32_t cube[8] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  return cube[(x * 3 + y * 5 + x * y) % 8];
}
// Each channel is 85 times a value from 0 to 3, so only 0, 85, 170 and 255 occur; for x = 1, y =
// 1, (1 + 2) % 4 = 3 gives 0xFFFFFF.
uint32_t Grey(int x, int y) { return 0x010101u * uint32_t(85 * ((x + 2 * y) % 4)); }
uint32_t Mono(int x, int y) { return (x + y * y) % 3 == 0 ? 0xFFFFFF : 0; }

// Resolves a picture name against the folder named by V350_PICTURES_DIR.
std::filesystem::path Data(const char* name) { return std::filesystem::path(V350_PICTURES_DIR) / name; }

// An 8-bit (or 4-bit) RLE file of width x height over a palette of greys.
std::vector<uint8_t> RleFile(int bits, int width, int height, const std::vector<uint8_t>& stream) {
  vtest::BmpOptions o;
  o.Bits = bits;
  // In BMP, compression 1 is RLE8 and 2 is RLE4.
  o.Compression = bits == 8 ? 1 : 2;
  // Palette entry i is grey 16 * i on every channel, which is what lets Indices turn a colour back
  // into its index.
  for (uint32_t i = 0; i < 16; ++i) o.Palette.push_back(0x010101u * (i * 16));
  // Height 0 and no pixels give headers and palette only; the RLE stream is appended after them
  // below.
  std::vector<uint8_t> v = vtest::MakeBmp(width, 0, {}, o);
  // Offset 22 is the low byte of the header's height field, so heights above 255 need the other
  // three bytes set too, as the pixel-limit test does.
  v[22] = uint8_t(height);
  // Offsets 34 and 35 hold the low two bytes of the image-size field, set to the stream length, so
  // streams must stay under 65536 bytes.
  v[34] = uint8_t(stream.size()), v[35] = uint8_t(stream.size() >> 8);
  v.insert(v.end(), stream.begin(), stream.end());
  return v;
}

// Rows of palette indices as letters, top row first: '.' = 0, 'a' = 10.
std::vector<std::string> Indices(const plat::Dib& d) {
  std::vector<std::string> rows;
  for (int y = 0; y < d.Height; ++y) {
    std::string r;
    for (int x = 0; x < d.Width; ++x) {
      // Palette entries are 16 * i on each channel, so the low byte divided by 16 gives the index;
      // index 10 is 0xA0, 160 / 16 = 10, shown as 'a'.
      const uint32_t index = (d.At(x, y) & 0xFF) / 16;
      r += index == 0 ? '.' : char(index < 10 ? '0' + index : 'a' + index - 10);
    }
    rows.push_back(r);
  }
  return rows;
}

}  // namespace

TEST(Dib, ReadsPicturesThatOtherProgramsWrite) {
  struct Case {
    const char* file;
    uint32_t (*pattern)(int, int);
  } cases[] = {
      {"pil-rgb24.bmp", Colour},          {"pil-palette8.bmp", Colour},     {"pil-grey8.bmp", Grey},
      {"pil-mono1.bmp", Mono},            {"im-rgb24-v3.bmp", Colour},      {"im-rle8.bmp", Colour},
      {"im-rle8-v5.bmp", Colour},         {"im-grey-rle8-v4.bmp", Grey},    {"im-palette4-v5.bmp", Colour},
      {"im-rgb565.bmp", Colour},          {"im-argb1555.bmp", Colour},      {"im-rgba32-v5.bmp", Colour},
      {"im-os2-24.bmp", Colour},          {"im-os2-palette4.bmp", Colour},  {"im-mono1-v4.bmp", Mono},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    plat::Image img;
    std::string error;
    ASSERT_TRUE(plat::LoadBmpFile(Data(c.file), img, &error)) << error;
    ASSERT_EQ(img.Width, kW);
    ASSERT_EQ(img.Height, kH);
    // Counts mismatches instead of asserting per pixel, so a broken file reports one failure, not
    // up to 91.
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) wrong += img.At(x, y) != c.pattern(x, y);
    EXPECT_EQ(wrong, 0);
  }
}

TEST(Dib, HeaderFormsAndBitFields) {
  const int w = 3, h = 2;
  const std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0x000000};
  struct Case {
    int header, bits;
    std::vector<uint32_t> masks;
    std::vector<uint32_t> raw;  // the file's pixel values
  } cases[] = {
      {12, 24, {}, colours},
      {52, 24, {}, colours},
      {56, 24, {}, colours},
      {64, 24, {}, colours},
      // 5-5-5 without bit fields.
      {40, 16, {}, {0x7C00, 0x03E0, 0x001F, 0x0000, 0x7FFF, 0x0000}},
      // 5-6-5 bit fields after a 40-byte header and inside 52- and 124-byte ones.
      {40, 16, {0xF800, 0x07E0, 0x001F}, {0xF800, 0x07E0, 0x001F, 0x0000, 0xFFFF, 0x0000}},
      {52, 16, {0xF800, 0x07E0, 0x001F}, {0xF800, 0x07E0, 0x001F, 0x0000, 0xFFFF, 0x0000}},
      // 32 bits with the channels in unusual places.
      {56, 32, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}, {0xFF, 0xFF00, 0xFF0000, 0x563412, 0xFFFFFF, 0}},
      {124, 32, {0xFF000000, 0x00FF0000, 0x0000FF00, 0}, {0xFF000000, 0xFF0000, 0xFF00, 0x12345600, 0xFFFFFF00, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "header " << c.header << ", " << c.bits << " bits");
    vtest::BmpOptions o;
    o.HeaderSize = c.header;
    o.Bits = c.bits;
    o.Masks = c.masks;
    // Compression 3 tells the reader to use the masks; without masks the default 5-5-5 or 8-8-8
    // layouts apply.
    if (!c.masks.empty()) o.Compression = 3;
    std::vector<uint8_t> file = vtest::MakeBmp(w, h, c.raw, o);
    plat::Image img;
    std::string error;
    ASSERT_TRUE(plat::DecodeBmp(file.data(), file.size(), img, &error)) << error;
    std::vector<uint32_t> expect = colours;
    // The 16-bit raw values give 0 for the fourth pixel, since 0x123456 has no 16-bit form in
    // these cases.
    if (c.bits == 16) expect[3] = 0;
    EXPECT_EQ(img.Pixels, expect);
  }
  // The OS/2 header's three-byte colour table.
  vtest::BmpOptions core;
  core.HeaderSize = 12;
  core.Bits = 4;
  core.Palette = {0x000000, 0x102030, 0xA0B0C0};
  // Pads to the 16 entries a 4-bit picture may index; the extra entries are zero.
  core.Palette.resize(16);
  std::vector<uint8_t> file = vtest::MakeBmp(3, 1, {2, 1, 0}, core);
  plat::Image img;
  ASSERT_TRUE(plat::DecodeBmp(file.data(), file.size(), img));
  // Pixel values 2, 1, 0 pick palette entries in that order, so the output is the palette
  // reversed.
  EXPECT_EQ(img.Pixels, (std::vector<uint32_t>{0xA0B0C0, 0x102030, 0x000000}));
}

TEST(Dib, RunLengthStreams) {
  struct Case {
    const char* what;
    int bits, width, height;
    std::vector<uint8_t> stream;
    std::vector<std::string> rows;  // top row first
  } cases[] = {
      {"RLE8 runs, an odd absolute run and end of line", 8, 5, 2,
       {3, 1, 2, 2, 0, 0, 0, 3, 3, 4, 5, 0, 0, 1},
       {"345..", "11122"}},
      {"RLE8 delta right and up, end of bitmap", 8, 4, 3,
       {1, 1, 0, 2, 2, 1, 1, 2, 0, 1},
       {"....", "...2", "1..."}},
      {"RLE8 runs past the row are cut, rows past the top ignored", 8, 3, 1,
       {5, 7, 0, 0, 2, 3, 0, 1},
       {"777"}},
      {"RLE8 without an end of bitmap", 8, 2, 2, {2, 1, 0, 0, 1, 2}, {"2.", "11"}},
      {"RLE4 runs alternate the two colours", 4, 5, 1, {5, 0x12, 0, 1}, {"12121"}},
      {"RLE4 absolute run of five, padded to a word", 4, 6, 2,
       {0, 5, 0x9A, 0xBC, 0xD0, 0, 0, 0, 2, 0x33, 0, 1},
       {"33....", "9abcd."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // RleFile only sets the low byte of the height, so every case here stays below 256 rows.
    std::vector<uint8_t> file = RleFile(c.bits, c.width, c.height, c.stream);
    plat::Dib d;
    std::string error;
    ASSERT_TRUE(plat::ParseBmpFile(file.data(), file.size(), d, &error)) << error;
    EXPECT_EQ(Indices(d), c.rows);
  }
}

TEST(Dib, BrokenFilesAreRefusedWithTheReason) {
  vtest::BmpOptions eight;
  eight.Bits = 8;
  for (uint32_t i = 0; i < 256; ++i) eight.Palette.push_back(i * 0x010101u);
  // Values run 0 to 250 over the 256 pixels, all within the 256-grey palette.
  std::vector<uint32_t> px(16 * 16);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(i % 251);
  vtest::BmpOptions mono;
  mono.Bits = 1;
  mono.Palette = {0x000000, 0xFFFFFF};
  // Takes the options by value, so each case changes a copy and eight and mono stay as built.
  auto with = [](vtest::BmpOptions o, auto change) {
    change(o);
    return o;
  };
  auto patch = [](std::vector<uint8_t> v, size_t at, std::vector<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), v.begin() + long(at));
    return v;
  };
  // A 4 x 4, 24-bit file whose header fields the cases overwrite at standard BMP offsets: 14
  // header size, 18 width, 22 height, 26 planes, 28 bits, 30 compression.
  const std::vector<uint8_t> rgb = vtest::MakeBmp(4, 4, std::vector<uint32_t>(16, 0x123456));
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* reason;
  } cases[] = {
      {"8 bits, pixel offset 0", vtest::MakeBmp(16, 16, px, with(eight, [](auto& o) { o.PixelOffset = 0; })),
       "inside the headers"},
      {"1 bit, pixel offset into the palette",
       vtest::MakeBmp(8, 2, {1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1},
                      with(mono, [](auto& o) { o.PixelOffset = 54; })),
       "inside the headers"},
      {"pixel offset past the end", vtest::MakeBmp(4, 4, px, with(eight, [](auto& o) { o.PixelOffset = 99999; })),
       "past the end"},
      {"truncated pixels", vtest::MakeBmp(4, 4, px, with(eight, [](auto& o) { o.CutEnd = 1; })), "truncated"},
      {"truncated colour table", vtest::MakeBmp(4, 4, px, with(eight, [](auto& o) { o.CutEnd = 16 + 4 * 256 - 100; })),
       "colour table is truncated"},
      {"truncated header", std::vector<uint8_t>(rgb.begin(), rgb.begin() + 30), "truncated"},
      {"20-byte header", patch(rgb, 14, {20}), "header size 20"},
      {"15 bits", patch(rgb, 28, {15}), "15-bit"},
      {"RLE8 on 24 bits", patch(rgb, 30, {1}), "RLE8"},
      {"JPEG inside", patch(rgb, 30, {4}), "compression 4"},
      {"RLE top-down", patch(RleFile(8, 2, 1, {2, 1, 0, 1}), 22, {0xFF, 0xFF, 0xFF, 0xFF}), "top-down"},
      {"RLE run cut short", RleFile(8, 8, 1, {0, 5, 1, 2}), "truncated"},
      {"RLE delta cut short", RleFile(8, 8, 1, {0, 2, 1}), "truncated"},
      {"bit fields not contiguous",
       vtest::MakeBmp(1, 1, {0}, with({}, [](auto& o) {
                        // The red mask 0xF0F000 has a gap between its two groups of set bits.
                        o.Bits = 32, o.Compression = 3, o.Masks = {0xF0F000, 0xFF00, 0xFF};
                      })),
       "bit fields"},
      {"overlapping bit fields",
       vtest::MakeBmp(1, 1, {0}, with({}, [](auto& o) {
                        // The green mask 0x0FE0 shares bit 11 with the red mask 0xF800.
                        o.Bits = 16, o.Compression = 3, o.Masks = {0xF800, 0x0FE0, 0x1F};
                      })),
       "bit fields"},
      {"wider than the limit", patch(rgb, 18, {0x01, 0x80, 0, 0}), "limit is 32768"},
      {"taller than the limit", patch(rgb, 22, {0xFF, 0xFF, 0, 0}), "limit is 32768"},
      {"no signature", patch(rgb, 0, {'X'}), "BM"},
      {"two planes", patch(rgb, 26, {2}), "plane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::Dib d;
    std::string error;
    EXPECT_FALSE(plat::ParseBmpFile(c.file.data(), c.file.size(), d, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // A refused file must leave the Dib without rows, not half filled.
    EXPECT_TRUE(d.Rows.empty());
  }
}

// A few bytes of RLE describe a picture of any size: a mostly blank picture
// as large as a card needs reads, a larger one is refused before any pixel
// memory is taken.
TEST(Dib, RunLengthPicturesHaveAPixelLimit) {
  struct Case {
    int32_t width, height;
    bool reads;
  } cases[] = {{4224, 1324, true}, {4096, 4096, true}, {4097, 4096, false}, {32257, 12801, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // Stream: a run of two pixels of index 9, a delta of 5 right and 1 up, then end of bitmap; the
    // header's 1 x 1 size is replaced below.
    std::vector<uint8_t> file = RleFile(8, 1, 1, {2, 9, 0, 2, 5, 1, 0, 1});
    // Writes width and height as four little-endian bytes at offsets 18 and 22.
    for (int i = 0; i < 4; ++i) file[18 + i] = uint8_t(c.width >> 8 * i), file[22 + i] = uint8_t(c.height >> 8 * i);
    plat::Dib d;
    std::string error;
    EXPECT_EQ(plat::ParseBmpFile(file.data(), file.size(), d, &error), c.reads) << error;
    if (c.reads) {
      // RLE starts at the bottom row, so the run is at row height - 1 with grey 0x909090; the
      // delta skips the row above, leaving it zero.
      EXPECT_EQ(d.At(0, c.height - 1), 0x909090u);
      EXPECT_EQ(d.At(2, c.height - 2), 0u);
      EXPECT_EQ(d.At(c.width - 1, 0), 0u);
    } else {
      // 16777216 is 4096 * 4096, so 4096 x 4096 reads and 4097 x 4096 is refused; 4224 x 1324 is
      // 5592576 pixels.
      EXPECT_NE(error.find("limit is 16777216 pixels"), std::string::npos) << error;
      EXPECT_TRUE(d.Rows.empty());
    }
  }
}

TEST(Dib, PackedDibsFollowTheirColourTable) {
  vtest::BmpOptions o;
  o.Bits = 8;
  o.Palette = {0x000000, 0xFF8000};
  std::vector<uint8_t> file = vtest::MakeBmp(2, 1, {1, 0}, o);
  // Dropping the 14-byte file header leaves a packed DIB, which has no pixel offset, so the pixels
  // must be found after the colour table.
  std::vector<uint8_t> packed(file.begin() + 14, file.end());
  plat::Dib d;
  ASSERT_TRUE(plat::ParsePackedDib(packed.data(), packed.size(), d));
  EXPECT_EQ(d.At(0, 0), 0xFF8000u);
  EXPECT_EQ(d.At(1, 0), 0u);
  // One byte short of the pixel data must be refused.
  packed.resize(packed.size() - 1);
  EXPECT_FALSE(plat::ParsePackedDib(packed.data(), packed.size(), d));
}

TEST(Dib, FoldersAndLinksToThemAreClearErrors) {
  plat::TempFolderGuard dir;
  ASSERT_EQ(::symlink(dir.path().c_str(), (dir.path() / "link").c_str()), 0);
  // No writer ever opens the FIFO, so an open of it that waits for one would hang the test.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {{".", "is a folder"}, {"link", "is a folder"}, {"fifo", "not a regular file"}, {"none.bmp", "no such"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::Dib d;
    std::string error;
    EXPECT_FALSE(plat::ReadBmpFile(dir.path() / c.name, d, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  plat::Dib d;
  EXPECT_TRUE(plat::ReadBmpFile(Data("pil-mono1.bmp"), d));
  EXPECT_EQ(d.Bits, 1);
}
