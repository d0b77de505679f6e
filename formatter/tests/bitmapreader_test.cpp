/*
 * Tests for BitmapReader. Each test describes a picture in a BmpSpec, turns it into BMP bytes with
 * the test writer, saves them in a temporary folder and loads them into a target raster that was
 * first filled with a known byte. The tests then check which bytes the reader wrote. They cover
 * ink levels, half and quarter turns, centring, header variants and malformed files, which must
 * return 0 and leave the fill untouched. A last group loads resource bitmaps, from a default
 * reader and from a module table built in memory.
 */
#include "formatter/bitmapreader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/resources.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "testing/bmpwriter.h"

namespace {

using fm::BitmapReader;
using Raster = std::vector<uint8_t>;

// A picture for the writer: size, options and pixel (x, y) from the top.
struct BmpSpec {
  int width = 1;
  int height = 1;
  vtest::BmpOptions options;
  std::function<uint32_t(int x, int y)> pixel = [](int, int) { return 0u; };
};

// Samples s.pixel row by row into a row-major vector at index y * width + x; for width 3, pixel
// (1, 2) lands at 7. The size_t casts keep the product from overflowing int.
std::vector<uint8_t> MakeBmp(const BmpSpec& s) {
  std::vector<uint32_t> pixels(size_t(s.width) * size_t(s.height));
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) pixels[size_t(y) * size_t(s.width) + size_t(x)] = s.pixel(x, y);
  return vtest::MakeBmp(s.width, s.height, pixels, s.options);
}

// Entry i repeats i in all three bytes, so 0x80 gives 0x808080 and index i is grey level i.
std::vector<uint32_t> GreyPalette() {
  std::vector<uint32_t> p(256);
  for (uint32_t i = 0; i < 256; ++i) p[i] = i * 0x010101;
  return p;
}

// Stores v little-endian, lowest byte first, so a test can overwrite a header field after writing:
// 10 is the pixel offset, 18 the width and 22 the height.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

class BitmapReaderTest : public ::testing::Test {
 protected:
  std::u16string Write(const std::vector<uint8_t>& bytes, const std::string& name = "p.bmp") {
    auto path = dir_.path() / name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the reader opens the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return plat::Utf8ToUtf16(path.string());
  }
  // Loads into a W x H target first filled with `fill`.
  int Load(const std::vector<uint8_t>& bytes, uint32_t W, uint32_t H, int turn, Raster& out, uint8_t fill = 0) {
    // Filling first lets a test tell written bytes from untouched ones; a byte still equal to fill
    // was never written.
    out.assign(size_t(W) * H, fill);
    BitmapReader reader;
    // The tests read 1 as loaded and 0 as not loaded.
    return reader.LoadFileFitted(Write(bytes).c_str(), out.data(), W, H, turn);
  }
  // The per-test folder that Write saves into; it lives as long as the fixture.
  plat::TempFolderGuard dir_{"fm2-bmp-"};
};

// A 24-bit picture whose pixel (x, y) has darkness 10 * y + x + 1.
BmpSpec Numbered(int w, int h) {
  BmpSpec s;
  s.width = w;
  s.height = h;
  s.options.Bits = 24;
  // Every channel is 255 minus the darkness, so a reader that reports ink gets the darkness back.
  // The largest used here, pixel (7, 7) of the 8 x 8 picture, is 78, which stays within a byte.
  s.pixel = [](int x, int y) {
    uint32_t v = 255 - uint32_t(10 * y + x + 1);
    return v * 0x010101;
  };
  return s;
}
uint8_t Num(int x, int y) { return uint8_t(10 * y + x + 1); }

// With turn 1, target (x, y) holds source (2 - x, 3 - y); target (0, 0) gets Num(2, 3) = 33.
TEST_F(BitmapReaderTest, SameOrientationUprightAndHalfTurned) {
  Raster t;
  ASSERT_EQ(Load(MakeBmp(Numbered(3, 4)), 3, 4, 0, t), 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(t[size_t(y) * 3 + x], Num(x, y)) << x << "," << y;
  ASSERT_EQ(Load(MakeBmp(Numbered(3, 4)), 3, 4, 1, t), 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(t[size_t(y) * 3 + x], Num(2 - x, 3 - y)) << x << "," << y;
}

// Target row r, column c holds source (5 - r, c), and both turn values must agree. Target (0, 2)
// takes source (3, 0): (3 + 0) % 3 is 0, so it reads black, 255.
TEST_F(BitmapReaderTest, OtherOrientationTurnsQuarterCounterClockwiseAndIgnoresTurn) {
  // A 1-bit landscape picture into a portrait target: black 255, white 0.
  BmpSpec s;
  s.width = 6;
  s.height = 4;
  s.options.Bits = 1;
  s.options.Palette = {0x000000, 0xFFFFFF};
  // Index 0 (black) on a few pixels, 1 (white) elsewhere.
  auto black = [](int x, int y) { return (x + 2 * y) % 3 == 0; };
  s.pixel = [&](int x, int y) { return black(x, y) ? 0u : 1u; };
  for (int turn : {0, 1}) {
    Raster t;
    ASSERT_EQ(Load(MakeBmp(s), 4, 6, turn, t), 1);
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(t[size_t(r) * 4 + c], black(5 - r, c) ? 255 : 0) << r << "," << c;
  }
}

TEST_F(BitmapReaderTest, CentringCropsAndPads) {
  Raster t;
  // One column narrower and one row shorter: copied from column 0, the
  // extra row at the top, the rest kept.
  ASSERT_EQ(Load(MakeBmp(Numbered(3, 3)), 4, 4, 0, t, 7), 1);
  // Target row 0 and column 3 keep the fill 7; every other target (x, y) holds source (x, y - 1).
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(t[size_t(y) * 4 + x], (y == 0 || x == 3) ? 7 : Num(x, y - 1)) << x << "," << y;
  // One wider: loses its last column.
  ASSERT_EQ(Load(MakeBmp(Numbered(5, 4)), 4, 4, 0, t), 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(t[size_t(y) * 4 + x], Num(x, y));
  // Much larger: centred crop.
  ASSERT_EQ(Load(MakeBmp(Numbered(8, 8)), 4, 4, 0, t), 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(t[size_t(y) * 4 + x], Num(x + 2, y + 2));
}

// The 8-bit grey case expects white index 255 to give 255 and black to give 0, while the 24-bit
// and 1-bit cases expect white 0 and black 255.
TEST_F(BitmapReaderTest, InkLevelsByBitCount) {
  Raster t;
  BmpSpec grey;
  grey.width = 2;
  grey.height = 1;
  grey.options.Bits = 8;
  grey.options.Palette = GreyPalette();
  grey.pixel = [](int x, int) { return x == 0 ? 255u : 0u; };  // white, black
  ASSERT_EQ(Load(MakeBmp(grey), 2, 1, 0, t), 1);
  EXPECT_EQ(t, (Raster{255, 0}));

  BmpSpec rgb = grey;
  rgb.options.Bits = 24;
  rgb.options.Palette.clear();
  rgb.pixel = [](int x, int) { return x == 0 ? 0xFFFFFFu : 0u; };
  ASSERT_EQ(Load(MakeBmp(rgb), 2, 1, 0, t), 1);
  EXPECT_EQ(t, (Raster{0, 255}));

  BmpSpec mono = grey;
  mono.options.Bits = 1;
  mono.options.Palette = {0x000000, 0xFFFFFF};
  mono.pixel = [](int x, int) { return x == 0 ? 0u : 1u; };  // black, white
  ASSERT_EQ(Load(MakeBmp(mono), 2, 1, 0, t), 1);
  EXPECT_EQ(t, (Raster{255, 0}));

  // lum = (117 B + 601 G + 306 R) >> 10
  rgb.pixel = [](int x, int) { return x == 0 ? 0x102030u : 0xFF0000u; };
  // The weights sum to 1024, so white gives lightness 255 and ink 0. For 0x102030: 117 * 48 + 601
  // * 32 + 306 * 16 = 29744, and 29744 >> 10 = 29, so the ink is 226. For 0xFF0000: 78030 >> 10 =
  // 76, so the ink is 179.
  ASSERT_EQ(Load(MakeBmp(rgb), 2, 1, 0, t), 1);
  EXPECT_EQ(t, (Raster{uint8_t(255 - ((117 * 0x30 + 601 * 0x20 + 306 * 0x10) >> 10)), uint8_t(255 - ((306 * 255) >> 10))}));

  // These bit counts still load (result 1), but both pixels must come back 0 over the fill 9; the
  // 4-bit palette is all white.
  for (uint16_t bits : {4, 16, 32}) {
    BmpSpec other = rgb;
    other.options.Bits = bits;
    if (bits == 4) other.options.Palette.assign(16, 0xFFFFFF);
    other.pixel = [](int, int) { return 0x0F0F0F0Fu; };
    ASSERT_EQ(Load(MakeBmp(other), 2, 1, 0, t, 9), 1) << bits;
    EXPECT_EQ(t, (Raster{0, 0})) << bits;
  }
}

TEST_F(BitmapReaderTest, LaterHeadersShortPalettesAndTopDownReadAsClassicTwins) {
  BmpSpec classic;
  classic.width = 5;
  classic.height = 3;
  classic.options.Bits = 8;
  classic.options.Palette = GreyPalette();
  classic.pixel = [](int x, int y) { return uint32_t(40 * y + 9 * x + 3); };
  // The reference raster from a 40-byte header; each twin below changes one layout detail and must
  // load to exactly these bytes.
  Raster want;
  ASSERT_EQ(Load(MakeBmp(classic), 5, 3, 0, want), 1);

  std::vector<BmpSpec> twins;
  for (uint32_t size : {108u, 124u}) {
    BmpSpec s = classic;
    s.options.HeaderSize = size;
    twins.push_back(s);
  }
  // The largest index drawn is 40 * 2 + 9 * 4 + 3 = 119, so every pixel stays inside the 200
  // entries.
  BmpSpec shortPalette = classic;
  shortPalette.options.Palette.resize(200);  // written with colour count 200
  twins.push_back(shortPalette);
  BmpSpec topDown = classic;
  topDown.options.TopDown = true;
  twins.push_back(topDown);
  BmpSpec gap = classic;  // pixels where the offset says, after a gap
  gap.options.Gap = 12;
  twins.push_back(gap);
  BmpSpec zeroOffset = classic;  // 0 means right after the palette
  zeroOffset.options.PixelOffset = 0;
  twins.push_back(zeroOffset);
  for (size_t i = 0; i < twins.size(); ++i) {
    Raster t;
    ASSERT_EQ(Load(MakeBmp(twins[i]), 5, 3, 0, t), 1) << i;
    EXPECT_EQ(t, want) << i;
  }
}

TEST_F(BitmapReaderTest, IndexPastShortPaletteReadsBlack) {
  BmpSpec s;
  s.width = 2;
  s.height = 1;
  s.options.Bits = 8;
  s.options.Palette = {0xFFFFFF, 0x808080};
  s.pixel = [](int x, int) { return x == 0 ? 0u : 5u; };
  Raster t;
  // Index 5 lies past both entries and must give 0, the value the 8-bit black gave in
  // InkLevelsByBitCount.
  ASSERT_EQ(Load(MakeBmp(s), 2, 1, 0, t, 9), 1);
  EXPECT_EQ(t, (Raster{255, 0}));
  // A 1-bit palette of one entry: a set bit takes it, a clear bit takes
  // the missing entry, black.
  s.options.Bits = 1;
  s.options.Palette = {0xFFFFFF};
  s.pixel = [](int x, int) { return x == 0 ? 1u : 0u; };
  ASSERT_EQ(Load(MakeBmp(s), 2, 1, 0, t, 9), 1);
  EXPECT_EQ(t, (Raster{255, 0}));
}

TEST_F(BitmapReaderTest, MalformedFilesAreUnreadableAndLeaveTheTargetAlone) {
  BmpSpec base;
  base.width = 4;
  base.height = 4;
  base.options.Bits = 8;
  base.options.Palette = GreyPalette();
  base.pixel = [](int x, int y) { return uint32_t(x * y); };
  struct Case {
    const char* name;
    std::function<void(BmpSpec&)> edit;
    std::function<void(std::vector<uint8_t>&)> patch;
  };
  auto none = [](std::vector<uint8_t>&) {};
  auto keep = [](BmpSpec&) {};
  // Each case either edits the spec before writing or patches the written bytes. A 4 x 4 8-bit
  // picture has 16 pixel bytes, so the palette cut drops those and 900 of the 1024 palette bytes.
  const std::vector<Case> cases = {
      {"core header (12 bytes)", [](BmpSpec& s) { s.options.HeaderSize = 12; }, none},
      {"header 39", [](BmpSpec& s) { s.options.HeaderSize = 39; }, none},
      {"header 125", [](BmpSpec& s) { s.options.HeaderSize = 125; }, none},
      {"width 0", keep, [](std::vector<uint8_t>& b) { Put32(b, 18, 0); }},
      {"width negative", keep, [](std::vector<uint8_t>& b) { Put32(b, 18, uint32_t(-4)); }},
      {"width 32768", keep, [](std::vector<uint8_t>& b) { Put32(b, 18, 32768); }},
      {"height 0", keep, [](std::vector<uint8_t>& b) { Put32(b, 22, 0); }},
      {"height 32768", keep, [](std::vector<uint8_t>& b) { Put32(b, 22, 32768); }},
      {"height -32768", keep, [](std::vector<uint8_t>& b) { Put32(b, 22, uint32_t(-32768)); }},
      {"height huge", keep, [](std::vector<uint8_t>& b) { Put32(b, 22, 0x7FFFFFFF); }},
      {"RLE8", [](BmpSpec& s) { s.options.Compression = 1; }, none},
      {"24-bit bitfields", [](BmpSpec& s) { s.options.Bits = 24; s.options.Palette.clear(); s.options.Compression = 3; }, none},
      {"1-bit RLE", [](BmpSpec& s) { s.options.Bits = 1; s.options.Palette.resize(2); s.options.Compression = 2; }, none},
      {"pixels one byte short", [](BmpSpec& s) { s.options.CutEnd = 1; }, none},
      {"palette cut", [](BmpSpec& s) { s.options.CutEnd = 16 + 900; }, none},
      {"headers cut", keep, [](std::vector<uint8_t>& b) { b.resize(50); }},
      {"empty file", keep, [](std::vector<uint8_t>& b) { b.clear(); }},
      {"offset past the end", keep, [](std::vector<uint8_t>& b) { Put32(b, 10, 0xFFFFFFF0); }},
  };
  for (const Case& c : cases) {
    BmpSpec s = base;
    c.edit(s);
    auto bytes = MakeBmp(s);
    c.patch(bytes);
    Raster t;
    // A fill of 0x5A shows whether any byte was written before the failure.
    EXPECT_EQ(Load(bytes, 4, 4, 0, t, 0x5A), 0) << c.name;
    EXPECT_EQ(t, Raster(16, 0x5A)) << c.name;
  }
}

// 54 bytes: 0 bits per pixel, 32767 x 32767. Its rows take no bytes, so the
// size check passes; the picture reads as blank without a picture-sized
// buffer (the child's data limit is far below the 1 GiB that would take).
TEST_F(BitmapReaderTest, HugeBlankPictureNeedsNoPictureSizedBuffer) {
  // 14 bytes of file header plus a 40-byte info header. The file size and the pixel offset are
  // both 54, so no pixel bytes follow.
  std::vector<uint8_t> bytes(54, 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  Put32(bytes, 2, 54);
  Put32(bytes, 10, 54);
  Put32(bytes, 14, 40);
  Put32(bytes, 18, 32767);
  Put32(bytes, 22, 32767);
  bytes[26] = 1;  // planes; bit count (28) stays 0
  const std::u16string path = Write(bytes);
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a data limit does not fit the sanitizer's reservations";
#endif
  // The data limit is set in a child process so it cannot affect the rest of the suite. The child
  // reports through its exit status, and the parent checks it with waitpid.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A 128 MiB data limit, far below the 32767 * 32767 bytes, about 1 GiB, that a byte per pixel
    // would need.
    const rlimit limit{128u << 20, 128u << 20};
    ::setrlimit(RLIMIT_DATA, &limit);
    // Both target shapes must return 1 and turn the fill 9 into all zeros. _exit leaves the child
    // without running exit handlers.
    for (auto [W, H] : {std::pair<uint32_t, uint32_t>{6, 4}, {4, 6}}) {
      Raster t(size_t(W) * H, 9);
      BitmapReader reader;
      if (reader.LoadFileFitted(path.c_str(), t.data(), W, H, 0) != 1 || t != Raster(t.size(), 0)) ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A missing file, a folder and a FIFO must each return 0 and leave every byte at 0x33.
TEST_F(BitmapReaderTest, MissingFileOrFolderLeavesTargetAlone) {
  Raster t(4, 0x33);
  BitmapReader reader;
  auto missing = plat::Utf8ToUtf16((dir_.path() / "none.bmp").string());
  EXPECT_EQ(reader.LoadFileFitted(missing.c_str(), t.data(), 2, 2, 0), 0);
  auto folder = plat::Utf8ToUtf16(dir_.path().string());
  EXPECT_EQ(reader.LoadFileFitted(folder.c_str(), t.data(), 2, 2, 0), 0);
  auto fifo = dir_.path() / "fifo.bmp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(reader.LoadFileFitted(plat::Utf8ToUtf16(fifo.string()).c_str(), t.data(), 2, 2, 0), 0);
  EXPECT_EQ(t, Raster(4, 0x33));
}

TEST_F(BitmapReaderTest, ResourceBitmapIsNotShipped) {
  plat::DebugCapture capture;
  Raster t(4, 1);
  BitmapReader reader;
  // A reader built without a module finds no "CARD" bitmap. It must still log both messages and
  // leave the target alone.
  EXPECT_EQ(reader.LoadResourceBitmap(u"CARD", t.data(), 2, 2, 1), 0);
  EXPECT_NE(capture.Text().find("FM: start get bmp data"), std::string::npos);
  EXPECT_NE(capture.Text().find("load bmp"), std::string::npos);
  EXPECT_EQ(t, Raster(4, 1));
}

// A packed 1-bit DIB, 3 x 2, palette black then white; stored rows
// (bottom first) hold the indices 1 0 1 and 0 1 1.
std::vector<uint8_t> OneBitDib() {
  // 40 header bytes, two 4-byte palette entries, and two pixel rows of 3 bits, each padded to 4
  // bytes. Header offsets: 0 size, 4 width, 8 height, 12 planes, 14 bits, 32 colours used.
  std::vector<uint8_t> d(40 + 8 + 8, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, 3);
  put32(8, 2);
  d[12] = 1;   // planes
  d[14] = 1;   // bits
  put32(32, 2);  // colours used
  const uint8_t palette[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
  std::copy(palette, palette + 8, d.begin() + 40);
  d[48] = 0b10100000;
  d[52] = 0b01100000;
  return d;
}

TEST_F(BitmapReaderTest, ResourceBitmapFromTheModulesTable) {
  const std::vector<uint8_t> dib = OneBitDib();
  // Entry 8 shares the same bytes minus the last one, so its pixel rows are cut short.
  const RESOURCE_ENTRY entries[] = {{RT_BITMAP, 7, 0, dib.data(), DWORD(dib.size())},
                                    {RT_BITMAP, 8, 0, dib.data(), DWORD(dib.size() - 1)}};
  const RESOURCE_TABLE table{RESOURCE_TABLE_MAGIC, entries, 2};
  BitmapReader reader(plat::ResourceModuleOf(&table));
  struct Case {
    WORD id;
    int width, height;
    uint16_t bits;
    int result;
  };
  const Case cases[] = {
      {7, 3, 2, 1, 1},  // loaded: black is 1, top row first
      {7, 3, 2, 8, 0},  // another bit count
      {7, 2, 3, 1, 0},  // another size
      {8, 3, 2, 1, 0},  // rows cut short
      {9, 3, 2, 1, 0},  // no such resource
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    plat::DebugCapture capture;
    Raster t(6, 9);
    EXPECT_EQ(reader.LoadResourceBitmap(MAKEINTRESOURCEW(c.id), t.data(), c.width, c.height, c.bits), c.result);
    // The top row comes first: stored row two, indices 0 1 1, becomes 1 0 0 with black as 1. Then
    // the bottom row, 1 0 1, becomes 0 1 0. A failed load keeps the fill 9.
    EXPECT_EQ(t, c.result ? Raster({1, 0, 0, 0, 1, 0}) : Raster(6, 9));
    EXPECT_NE(capture.Text().find("FM: start get bmp data"), std::string::npos);
    EXPECT_NE(capture.Text().find("load bmp"), std::string::npos);
  }
}

}  // namespace
