// The preview's BMP reader, reduction, palette adjustment and drawing, and
// SaveBitmapFile.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "companions/tavrolincl.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "testing/bmpwriter.h"
#include "testing/uifixture.h"
#include "ui/module.h"
#include "ui/previewdib.h"
#include "ui/sharedpages.h"

namespace {

namespace fs = std::filesystem;
using ui::PalettePicture;

// Hands the whole byte buffer to ReadPreviewBmp; the result says whether the reader accepted the
// file and filled `out`.
bool Read(const std::vector<uint8_t>& file, PalettePicture* out) {
  return ui::ReadPreviewBmp(file.data(), file.size(), out);
}

// The picture keeps its rows bottom-up, so row `yFromTop` is memory row height - 1 - yFromTop. For
// example, with height 3, the top row (y 0) is memory row 2. Each row is Stride() bytes long.
uint8_t At(const PalettePicture& p, int x, int yFromTop) {
  return p.pixels[size_t(p.height - 1 - yFromTop) * p.Stride() + size_t(x)];
}

TEST(PreviewBmp, ReadsFourEightAndTwentyFourBitsAndRefusesTheRest) {
  const std::vector<uint32_t> palette{0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  const std::vector<uint32_t> indices{0, 1, 2, 3, 4, 3, 2, 1, 0, 4, 4, 4, 1, 1, 1};
  // Covers both palette depths with both header forms: the 12-byte core header and the 40-byte
  // info header.
  for (int bits : {4, 8}) {
    for (int header : {12, 40}) {
      // Labels the failing case as bits and header together. For example, 8 bits with a 40-byte
      // header traces as 840.
      SCOPED_TRACE(bits * 100 + header);
      vtest::BmpOptions o;
      o.Bits = bits;
      o.HeaderSize = header;
      o.Palette = palette;
      if (header == 12) o.Palette.resize(size_t(1) << bits, 0x808080);  // no colour count in a core header
      PalettePicture p;
      ASSERT_TRUE(Read(vtest::MakeBmp(5, 3, indices, o), &p));
      // Both 4-bit and 8-bit files come back as one byte per pixel; fileBits keeps the depth the
      // file had.
      EXPECT_EQ(p.bitsPerPixel, 8);
      EXPECT_EQ(p.fileBits, bits);
      EXPECT_EQ(p.colourCount, header == 12 ? 1 << bits : 5);
      EXPECT_EQ(p.colours[1].rgbRed, 255);
      EXPECT_EQ(p.colours[1].rgbBlue, 0);
      if (header == 40) {
        EXPECT_EQ(p.colours[200].rgbGreen, 200);  // the grey ramp beyond the table
      }
      // Walks the 5 x 3 pixels in row order from the top. For example, i 7 is x 2, y 1, and should
      // hold indices[7] = 2.
      for (int i = 0; i < 15; ++i) EXPECT_EQ(At(p, i % 5, i / 5), indices[size_t(i)]) << i;
    }
  }
  PalettePicture p;
  // A 24-bit file with no palette. The values are 0xRRGGBB, so the reader keeps three bytes per
  // pixel in blue, green, red order.
  ASSERT_TRUE(Read(vtest::MakeBmp(3, 2, {0x102030, 0x405060, 0x708090, 1, 2, 3}), &p));
  EXPECT_EQ(p.bitsPerPixel, 24);
  EXPECT_EQ(p.pixels[p.Stride() + 0], 0x30);  // top row, first pixel: blue byte

  struct Case {
    const char* what;
    vtest::BmpOptions options;
    int width, height;
  };
  // Starts from a valid 8-bit, two-colour file and applies one change, so each refused case
  // differs from an accepted file in a single respect.
  auto with = [](auto change) {
    vtest::BmpOptions o;
    o.Bits = 8;
    o.Palette = {0, 0xFFFFFF};
    change(o);
    return o;
  };
  const Case refused[] = {
      {"1 bit", with([](auto& o) { o.Bits = 1; }), 4, 4},
      {"16 bits", with([](auto& o) { o.Bits = 16; o.Palette.clear(); }), 4, 4},
      {"32 bits", with([](auto& o) { o.Bits = 32; o.Palette.clear(); }), 4, 4},
      {"top-down", with([](auto& o) { o.TopDown = true; }), 4, 4},
      {"RLE4 code with 8 bits", with([](auto& o) { o.Compression = 2; }), 4, 4},
      {"short pixel data", with([](auto& o) { o.CutEnd = 1; }), 4, 4},
      {"data offset outside", with([](auto& o) { o.PixelOffset = 100000; }), 4, 4},
      {"too wide", with([](auto&) {}), 16385, 1},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    // Every pixel uses index 1, which the two-entry palette holds, so only the changed option can
    // cause the refusal.
    std::vector<uint32_t> pixels(size_t(c.width) * size_t(c.height), 1);
    EXPECT_FALSE(Read(vtest::MakeBmp(c.width, c.height, pixels, c.options), &p));
  }
  // A colour table running past the end of the file.
  std::vector<uint8_t> file = vtest::MakeBmp(1, 1, {1}, with([](auto&) {}));
  file[46] = 0xFF;  // 255 colours claimed, 2 present
  // Keeps the headers and the two 4-byte entries that were written, and drops the pixels, so the
  // 255 claimed entries run past the end of the file.
  file.resize(14 + 40 + 8);
  EXPECT_FALSE(Read(file, &p));
  // Two bytes hold the signature and nothing else.
  EXPECT_FALSE(Read({'B', 'M'}, &p));
}

// A hand-made 8-bit or 4-bit run-length file of `width` x `height`.
std::vector<uint8_t> RleFile(int width, int height, bool fourBits, const std::vector<uint8_t>& data) {
  // The 14-byte file header, the 40-byte info header and a zeroed 16-entry palette of 4 bytes
  // each; the run-length data is appended after them.
  std::vector<uint8_t> f(14 + 40 + 16 * 4, 0);
  // Writes `v` little-endian at byte `at`.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  f[0] = 'B', f[1] = 'M';
  // The pixel data offset is the current size, which is where the appended bytes begin.
  put32(10, uint32_t(f.size()));
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  // Offset 26 holds the plane count; offset 28 holds the bit depth.
  f[26] = 1;
  f[28] = fourBits ? 4 : 8;
  // Offset 30 is the compression code: 1 for RLE8, 2 for RLE4.
  put32(30, fourBits ? 2 : 1);
  // The colour count matches the 16 zeroed entries.
  put32(46, 16);
  for (uint8_t b : data) f.push_back(b);
  return f;
}

TEST(PreviewBmp, RunLengthRunsStopAtTheRowsEndAndTheLastRow) {
  // RLE8, 4 x 2: a run of 9 (cut to 4), end of line, a literal run of 3
  // (padded), then more lines than the picture has.
  PalettePicture p;
  // Trace: 9,7 fills the bottom row with 7 and stops at its 4 pixels. 0,0 ends the line.
  // 0,3,1,2,3,0 is a literal of three followed by a pad byte. The next 0,0 moves past the last
  // row, so the runs 5,9 that follow are dropped. 0,1 ends the picture.
  ASSERT_TRUE(Read(RleFile(4, 2, false, {9, 7, 0, 0, 0, 3, 1, 2, 3, 0, 0, 0, 5, 9, 0, 0, 5, 9, 0, 1}), &p));
  EXPECT_EQ(At(p, 3, 1), 7);  // bottom row
  EXPECT_EQ(At(p, 0, 0), 1);
  EXPECT_EQ(At(p, 2, 0), 3);
  // The literal covered only three pixels, so the fourth pixel of the top row keeps the zero it
  // started with.
  EXPECT_EQ(At(p, 3, 0), 0);
  // RLE4: a run alternates the two nibbles; a literal run of 3 nibbles
  // takes two bytes.
  ASSERT_TRUE(Read(RleFile(5, 1, true, {5, 0x12, 0, 0, 0, 1}), &p));
  for (int x = 0; x < 5; ++x) EXPECT_EQ(At(p, x, 0), x % 2 ? 2 : 1);
  // 0,3 takes 0xAB and 0xC0 as nibbles A, B, C; the low nibble of 0xC0 is padding.
  ASSERT_TRUE(Read(RleFile(3, 1, true, {0, 3, 0xAB, 0xC0, 0, 1}), &p));
  EXPECT_EQ(At(p, 0, 0), 0xA);
  EXPECT_EQ(At(p, 2, 0), 0xC);
  // The delta escape and a literal run past the data are refused.
  EXPECT_FALSE(Read(RleFile(4, 2, false, {0, 2, 1, 1}), &p));
  // A literal of 9 with only two data bytes left.
  EXPECT_FALSE(Read(RleFile(4, 2, false, {0, 9, 1, 2}), &p));
  // Any other compression code of a 4-bit picture is read as RLE4.
  std::vector<uint8_t> odd = RleFile(5, 1, true, {5, 0x12, 0, 1});
  // Offset 30 is the compression field, set here to a code that is neither 1 nor 2.
  odd[30] = 5;
  ASSERT_TRUE(Read(odd, &p));
  EXPECT_EQ(At(p, 4, 0), 1);
  // A few bytes cannot declare a picture of 16384 x 16384 (256 MB).
  EXPECT_FALSE(Read(RleFile(16384, 16384, false, {0, 1}), &p));
  // The same two bytes, describing a 4096 x 4096 picture, are accepted, so the refusal above turns
  // on the declared size.
  ASSERT_TRUE(Read(RleFile(4096, 4096, false, {0, 1}), &p));
  EXPECT_EQ(p.height, 4096);
}

// Builds a 2112 x 1324 picture of 24-bit pixels and checks that ReduceTo8Bits turns it into an
// 8-bit picture that still shows the right colours through its palette.
TEST(PreviewReduction, AFewColoursKeepTheirCodesAndAPhotoGetsAFullPalette) {
  const int w = 2112, h = 1324;
  const uint32_t colours[] = {0xF80000, 0x00F800, 0x0000F8, 0x808080, 0xF8F8F8};
  std::vector<uint32_t> pixels(size_t(w) * h);
  // The colour changes every 97 pixels and cycles through the five values, so the picture holds
  // exactly five colours.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = colours[(i / 97) % 5];
  PalettePicture p;
  ASSERT_TRUE(Read(vtest::MakeBmp(w, h, pixels), &p));
  ASSERT_TRUE(ui::ReduceTo8Bits(&p));
  EXPECT_EQ(p.bitsPerPixel, 8);
  // Even with five colours, the reduced picture reports a full 256-entry palette.
  EXPECT_EQ(p.colourCount, 256);
  // Samples every 4099th pixel; with so few colours, each must come back exact.
  for (size_t i = 0; i < pixels.size(); i += 4099) {
    const RGBQUAD& c = p.colours[At(p, int(i % w), int(i / w))];
    EXPECT_EQ(uint32_t(c.rgbRed) << 16 | uint32_t(c.rgbGreen) << 8 | c.rgbBlue, pixels[i]) << i;
  }

  // A smooth photo-like picture: every pixel lands on a near entry.
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t x = uint32_t(i % w), y = uint32_t(i / w);
    // Red grows with x, green with y and blue with x + y, each from 0 up to at most 254, with no
    // sharp edges.
    pixels[i] = (x * 255 / w) << 16 | (y * 255 / h) << 8 | ((x + y) * 255 / (w + h));
  }
  ASSERT_TRUE(Read(vtest::MakeBmp(w, h, pixels), &p));
  ASSERT_TRUE(ui::ReduceTo8Bits(&p));
  for (size_t i = 0; i < pixels.size(); i += 7919) {
    const RGBQUAD& c = p.colours[At(p, int(i % w), int(i / w))];
    const int dr = int(c.rgbRed) - int(pixels[i] >> 16), dg = int(c.rgbGreen) - int(pixels[i] >> 8 & 255),
              db = int(c.rgbBlue) - int(pixels[i] & 255);
    // The bound is 3 * 40 * 40 = 4800, the squared distance of an error of 40 on every channel.
    EXPECT_LT(dr * dr + dg * dg + db * db, 3 * 40 * 40) << i;
  }
}

TEST(PreviewAdjustment, ContrastTables) {
  uint8_t t[256];
  // Contrast 0, 1 and -1 all give the identity table.
  for (int c : {0, 1, -1}) {
    ui::BuildContrastTable(c, t);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i) << c;
  }
  ui::BuildContrastTable(-2, t);
  // Contrast -2 squeezes the range to 4..251. For example, i 255 gives 4 + 247 = 251.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], 4 + i * 247 / 255) << i;
  ui::BuildContrastTable(100, t);  // a = 99: s = 124, w = 7
  EXPECT_EQ(t[123], 0);
  EXPECT_EQ(t[124], 0);
  // Between 124 and 131 the table climbs from 0 to 255.
  EXPECT_EQ(t[125], 36);
  EXPECT_EQ(t[131], 255);
  EXPECT_EQ(t[132], 255);
  ui::BuildContrastTable(-100, t);  // a = 0 taken as 1
  EXPECT_EQ(t[0], 84);  // t = 249, m = 84
}

TEST(PreviewAdjustment, ChromaOfZeroOrAGreyChangesNothingAndMovesTheLargestComponent) {
  // Chroma -1, 0 and 1 leave each colour of a grid unchanged: red in steps of 17, green in steps
  // of 15 and blue in steps of 51.
  for (int chroma : {-1, 0, 1}) {
    for (int r = 0; r < 256; r += 17)
      for (int g = 0; g < 256; g += 15)
        for (int b = 0; b < 256; b += 51) {
          // RGBQUAD holds blue, green, red, then a reserved byte.
          RGBQUAD e{BYTE(b), BYTE(g), BYTE(r), 0}, before = e;
          ui::AdjustChroma(&e, chroma);
          ASSERT_EQ(std::memcmp(&e, &before, sizeof e), 0) << r << " " << g << " " << b;
        }
  }
  // With all three channels equal, there is no largest component, so even chroma 60 leaves the
  // colour as it was.
  RGBQUAD grey{90, 90, 90, 0};
  ui::AdjustChroma(&grey, 60);
  EXPECT_EQ(grey.rgbRed, 90);
  EXPECT_EQ(grey.rgbBlue, 90);
  // Blue 40, green 80, red 200: red is the largest component, so chroma 40 should push red up
  // while blue stays put.
  RGBQUAD red{40, 80, 200, 0};
  ui::AdjustChroma(&red, 40);
  EXPECT_NEAR(red.rgbRed, 240, 1);
  EXPECT_NEAR(red.rgbBlue, 40, 1);
  EXPECT_GT(red.rgbGreen, 40);
  EXPECT_LT(red.rgbGreen, 240);
}

// One entry per call of RecordAdjustment.
std::vector<std::array<int, 6>> g_calls;  // b, g, r, brightness, contrast, saturation
// Stands in for a colour library function. It expects one entry per call, records the entry's
// three bytes and the three values, then writes 1 into the first byte so the test can see the
// result land in the palette.
int32_t RecordAdjustment(uint8_t* p, int32_t count, signed char b, signed char c, signed char s) {
  EXPECT_EQ(count, 1);
  g_calls.push_back({p[0], p[1], p[2], b, c, s});
  p[0] = 1;
  return 1;
}

TEST(PreviewAdjustment, TheColourLibraryGetsEachEntryButWhiteAsBlueGreenRed) {
  PalettePicture p;
  p.colourCount = 3;
  p.colours[0] = {10, 20, 30, 0};
  p.colours[1] = {255, 255, 255, 0};
  p.colours[2] = {255, 255, 254, 0};
  g_calls.clear();
  ui::AdjustPalette(&p, -100, 50, 7, RecordAdjustment);
  // Entry 1 is pure white and is skipped. Entry 2, with red 254, is not white and is passed on.
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0], (std::array<int, 6>{10, 20, 30, -100, 50, 7}));
  EXPECT_EQ(g_calls[1], (std::array<int, 6>{255, 255, 254, -100, 50, 7}));
  EXPECT_EQ(p.colours[1].rgbBlue, 255);
  // The 1 written by RecordAdjustment shows up as entry 0's blue.
  EXPECT_EQ(p.colours[0].rgbBlue, 1);

  // Built in: all zero leaves the palette as it was.
  PalettePicture q;
  q.colourCount = 256;
  for (int i = 0; i < 256; ++i) q.colours[i] = {BYTE(i), BYTE(255 - i), BYTE(i * 7), 0};
  PalettePicture before = q;
  // A null function selects the built-in adjustment.
  ui::AdjustPalette(&q, 0, 0, 0, nullptr);
  EXPECT_EQ(std::memcmp(q.colours, before.colours, sizeof q.colours), 0);
  // Entry 0 is blue 0, green 255, red 0. Red rises to 20, and green, already at 255, stays there.
  ui::AdjustPalette(&q, 40, 0, 0, nullptr);  // brightness adds B / 2
  EXPECT_EQ(q.colours[0].rgbRed, 20);
  EXPECT_EQ(q.colours[0].rgbGreen, 255);
}

TEST(PreviewDraw, ALargerPictureShowsItsCentre) {
  // 6 x 4, each pixel its own index; the palette maps index i to red i.
  PalettePicture p;
  p.width = 6, p.height = 4, p.colourCount = 256;
  for (int i = 0; i < 256; ++i) p.colours[i] = {0, 0, BYTE(i), 0};
  // One byte per pixel; Stride() gives the padded row length for a width of 6.
  p.pixels.assign(p.Stride() * 4, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) p.pixels[size_t(3 - y) * p.Stride() + size_t(x)] = uint8_t(10 * y + x);
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD c[1];
  } info{{sizeof(BITMAPINFOHEADER), 2, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0}, {}};
  void* bits = nullptr;
  HBITMAP surface = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, surface);
  ui::DrawPreview(dc, p, RECT{0, 0, 2, 2});
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(12, 0, 0));  // offsets (6-2)/2, (4-2)/2
  // Destination 1,1 maps to source 3,2, which holds 10 * 2 + 3 = 23.
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(23, 0, 0));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(surface);
}

TEST(SaveBitmap, WritesTheSampleWholeAndReplacesALinkInsteadOfWritingThroughIt) {
  plat::TempFolderGuard folder("v350-save-");
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD c[256];
  } info{{sizeof(BITMAPINFOHEADER), 190, 160, 1, 8, BI_RGB, 0, 0, 0, 256, 0}, {}};
  for (int i = 0; i < 256; ++i) info.c[i] = {BYTE(i), BYTE(i / 2), BYTE(255 - i), 0};
  void* bits = nullptr;
  HBITMAP sample = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(sample, nullptr);
  // Rows are padded from 190 to 192 bytes, so the section holds 192 * 160 bytes.
  for (size_t i = 0; i < 192 * 160; ++i) static_cast<uint8_t*>(bits)[i] = uint8_t(i % 251);

  const fs::path target = folder.path() / "vrncolor.bmp";
  const fs::path elsewhere = folder.path() / "elsewhere.txt";
  std::ofstream(elsewhere) << "keep";
  // The target name is a symbolic link to another file.
  fs::create_symlink(elsewhere, target);
  EXPECT_EQ(ui::SaveBitmapFile(plat::Utf8ToUtf16(target.string()).c_str(), sample), 1);
  EXPECT_FALSE(fs::is_symlink(target));
  // 31798 = 14 + 40 + 1024 (palette) + 192 * 160 (pixels).
  EXPECT_EQ(fs::file_size(target), 31798u);
  // The file the link pointed to still holds its four bytes, so the save did not write through the
  // link.
  EXPECT_EQ(fs::file_size(elsewhere), 4u);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  PalettePicture p;
  ASSERT_TRUE(ui::LoadPreviewBmp(target, &p));
  EXPECT_EQ(p.width, 190);
  // Entry 3 was given red 255 - 3 = 252.
  EXPECT_EQ(p.colours[3].rgbRed, 252);
  // Both the section and the file are bottom-up with 192-byte rows, so byte 500 reads back as
  // written.
  EXPECT_EQ(p.pixels[500], 500 % 251);
  // The reader refuses a link.
  fs::remove(elsewhere);
  // Moves the saved file to the other name and links the target to it again.
  fs::rename(target, elsewhere);
  fs::create_symlink(elsewhere, target);
  EXPECT_FALSE(ui::LoadPreviewBmp(target, &p));

  // An empty path and a path in a folder that does not exist both give 0.
  EXPECT_EQ(ui::SaveBitmapFile(u"", sample), 0);
  EXPECT_EQ(ui::SaveBitmapFile(plat::Utf8ToUtf16((folder.path() / "none" / "x.bmp").string()).c_str(), sample), 0);
  DeleteObject(sample);
}

// The resource library's samples load as top-down sections here; their
// files must still be bottom-up, the only form the preview reads.
TEST(SaveBitmap, ATopDownSectionIsWrittenBottomUp) {
  plat::TempFolderGuard folder("v350-save-");
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD c[256];
  } info{{sizeof(BITMAPINFOHEADER), 5, -3, 1, 8, BI_RGB, 0, 0, 0, 256, 0}, {}};
  void* bits = nullptr;
  HBITMAP sample = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(sample, nullptr);
  for (int row = 0; row < 3; ++row)  // memory row 0 is the top
    for (int x = 0; x < 5; ++x) static_cast<uint8_t*>(bits)[row * 8 + x] = uint8_t(10 * row + x);
  const fs::path target = folder.path() / "vrngray.bmp";
  ASSERT_EQ(ui::SaveBitmapFile(plat::Utf8ToUtf16(target.string()).c_str(), sample), 1);
  DeleteObject(sample);
  // Header 54 + palette 1024 + three rows of 8.
  EXPECT_EQ(fs::file_size(target), 54u + 1024 + 24);
  PalettePicture p;
  ASSERT_TRUE(ui::LoadPreviewBmp(target, &p));
  ASSERT_EQ(p.height, 3);
  for (int row = 0; row < 3; ++row)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(At(p, x, row), 10 * row + x) << x << " " << row;
}

// A section with colour masks: the masks follow the header, the fixed table
// the masks, and the data offset names the first pixel byte.
TEST(SaveBitmap, ColourMasksCountOnceBeforeThePixels) {
  // Three pixels of 16 bits take 6 bytes, padded to 8 per row, for two rows.
  uint8_t bits[2 * 8];
  for (size_t i = 0; i < sizeof bits; ++i) bits[i] = uint8_t(0xA0 + i);
  DIBSECTION ds{};
  // BITMAP fields in order: type, width 3, height 2, 8 bytes per row, 1 plane, 16 bits, and the
  // pixel pointer.
  ds.dsBm = {0, 3, 2, 8, 1, 16, bits};
  ds.dsBmih = {sizeof(BITMAPINFOHEADER), 3, 2, 1, 16, BI_BITFIELDS, 0, 0, 0, 0, 0};
  // Red, green and blue masks for 5-6-5 pixels.
  ds.dsBitfields[0] = 0xF800;
  ds.dsBitfields[1] = 0x07E0;
  ds.dsBitfields[2] = 0x001F;
  std::vector<uint8_t> file;
  // Passes no colour table of its own.
  ASSERT_TRUE(ui::BitmapFileImage(ds, nullptr, 0, &file));
  const auto u32 = [&](size_t at) {
    return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
           uint32_t(file[at + 3]) << 24;
  };
  // The 12 bytes of masks are counted once, and the 1024-byte table still follows them even at 16
  // bits.
  ASSERT_EQ(file.size(), 14u + 40 + 12 + 1024 + sizeof bits);
  // Offset 2 holds the file size, offset 10 the pixel data offset.
  EXPECT_EQ(u32(2), file.size());
  EXPECT_EQ(u32(10), file.size() - sizeof bits);
  // The masks start right after the 40-byte header at 54; the blue mask sits at 62.
  EXPECT_EQ(u32(54), 0xF800u);
  EXPECT_EQ(u32(62), 0x001Fu);
  // The pixel bytes are copied unchanged from the data offset to the end of the file.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + u32(10), file.end()), std::vector<uint8_t>(bits, bits + sizeof bits));
}

// SamplePreview with the colour library the plug-in's attach finds beside
// it: none (the built-in adjustment) or the recording companion under the
// library's name. The samples live in the machine's temporary folder.
class SamplePreviewTest : public ::testing::Test {
 protected:
  // The control, the drawing surface and both samples share this size.
  static constexpr int kWidth = 190, kHeight = 160;
  // Index 1 is white, which the colour library never receives.
  static constexpr uint32_t kColours[] = {0x1E140A, 0xFFFFFF, 0x3C5078, 0x785030};

  void SetUp() override {
    ASSERT_TRUE(machine_.ok());
    // GetTempPathW returns the length without the terminator, which the view then uses.
    WCHAR folder[261] = {};
    const DWORD length = GetTempPathW(261, folder);
    ASSERT_GT(length, 0u);
    temp_ = plat::PathFromWide(std::u16string_view(folder, length));
    vtest::BmpOptions colour;
    colour.Bits = 8;
    colour.Palette.assign(std::begin(kColours), std::end(kColours));
    std::vector<uint32_t> indices(size_t(kWidth) * kHeight);
    // Pixel i gets (column + row) % 4, the value IndexAt gives for the same position.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = (i % kWidth + i / kWidth) % 4;
    ASSERT_TRUE(vtest::WriteBmp(temp_ / "vrncolor.bmp", kWidth, kHeight, indices, colour));
    vtest::BmpOptions grey = colour;
    grey.Palette = {0x404040};
    // The grey sample is every pixel at index 0 of a one-entry 0x404040 palette.
    ASSERT_TRUE(vtest::WriteBmp(temp_ / "vrngray.bmp", kWidth, kHeight, std::vector<uint32_t>(indices.size(), 0), grey));
    // A hidden static window supplies hwndItem for the draw request.
    control_ = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(control_, nullptr);
    struct {
      BITMAPINFOHEADER h;
      RGBQUAD c[1];
    } info{{sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0}, {}};
    void* bits = nullptr;
    surface_ = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    dc_ = CreateCompatibleDC(nullptr);
    old_ = SelectObject(dc_, surface_);
  }
  // Clears the module's function pointer before freeing the library, so no later test sees a
  // function from an unloaded module.
  void TearDown() override {
    ui::ModuleState& m = ui::Module();
    m.colorAdjustmentN = nullptr;
    if (m.colorAdjust) plat::FreeModule(m.colorAdjust);
    m.colorAdjust = nullptr;
    // Puts the old object back before deleting the DC and then the surface.
    if (dc_) SelectObject(dc_, old_), DeleteDC(dc_);
    if (surface_) DeleteObject(surface_);
    if (control_) DestroyWindow(control_);
  }
  // What the plug-in's attach does with the library beside it.
  void Attach() {
    // Loads the library from the machine's driver folder; the symbol is looked up only if the load
    // succeeded.
    ui::ModuleState& m = ui::Module();
    m.colorAdjust = plat::LoadModule(machine_.DriverFolder() / plat::ModuleFileName("TavrolinCL.dll"));
    m.colorAdjustmentN = m.colorAdjust ? plat::ModuleSymbol(m.colorAdjust, "ColorAdjustmentN") : nullptr;
  }
  INT Paint(WORD mode, ui::PreviewAdjustment adjust, const ui::PreviewGamma* gamma = nullptr,
            UINT action = ODA_DRAWENTIRE) {
    // Fills the surface with blue first, so any area the preview leaves alone stays blue.
    RECT all{0, 0, kWidth, kHeight};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc_, &all, blue);
    DeleteObject(blue);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_STATIC;
    item.itemAction = action;
    item.hwndItem = control_;
    item.hDC = dc_;
    item.rcItem = all;
    // Returns whatever SamplePreview returns for this draw request.
    return ui::SamplePreview(nullptr, dc_, &adjust, mode, &item, gamma);
  }
  // The colour at x, y from the top and the sample's index there.
  COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }
  static int IndexAt(int x, int y) { return (x + y) % 4; }

  vtest::UiMachine machine_{false};
  fs::path temp_;
  HWND control_ = nullptr;
  HBITMAP surface_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

TEST_F(SamplePreviewTest, WithoutTheColourLibraryTheBuiltInAdjustmentPaintsTheSample) {
  // Nothing has been copied into the driver folder, so the load fails and the built-in adjustment
  // is used.
  Attach();
  ASSERT_EQ(ui::Module().colorAdjustmentN, nullptr);
  // Brightness 40 adds 20 to every channel; white stays white.
  ASSERT_EQ(Paint(1, {40, 0, 0, 0}), 1);
  for (int y : {0, 1, 80, 159})
    for (int x : {0, 1, 2, 3, 189}) {
      const uint32_t c = kColours[IndexAt(x, y)];
      // Adds 20 to each channel and clamps at 255. For example, 0x1E140A becomes 0x32281E, and
      // white stays white.
      const COLORREF expected = RGB(std::min<uint32_t>(255, (c >> 16) + 20), std::min<uint32_t>(255, (c >> 8 & 255) + 20),
                                    std::min<uint32_t>(255, (c & 255) + 20));
      ASSERT_EQ(At(x, y), expected) << x << " " << y;
    }
  // Mode 1 paints the colour sample, any other the grey one.
  ASSERT_EQ(Paint(0, {0, 0, 0, 0}), 1);
  EXPECT_EQ(At(95, 80), RGB(0x40, 0x40, 0x40));
  // Only a whole drawing paints; a missing sample draws nothing.
  ASSERT_EQ(Paint(1, {0, 0, 0, 0}, nullptr, ODA_SELECT), 1);
  EXPECT_EQ(At(95, 80), RGB(0, 0, 255));
  fs::remove(temp_ / "vrncolor.bmp");
  // With the colour sample removed, the call still returns 1 and leaves the blue in place.
  ASSERT_EQ(Paint(1, {0, 0, 0, 0}), 1);
  EXPECT_EQ(At(95, 80), RGB(0, 0, 255));
}

// Each paint has its own picture: sheets painting on two threads at once
// each draw their own sample, never the other's.
TEST_F(SamplePreviewTest, SheetsOnTwoThreadsEachDrawTheirOwnSample) {
  Attach();
  // Each thread makes its own window, DC and surface, so only SamplePreview's own state is shared
  // between them.
  auto paintMany = [&](WORD mode, int* wrong) {
    HWND control = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, 0, nullptr, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP surface = CreateCompatibleBitmap(dc, kWidth, kHeight);
    HGDIOBJ old = SelectObject(dc, surface);
    DRAWITEMSTRUCT item{};
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = control;
    item.hDC = dc;
    item.rcItem = {0, 0, kWidth, kHeight};
    const ui::PreviewAdjustment none{0, 0, 0, 0};
    for (int i = 0; i < 100; ++i) {
      ui::SamplePreview(nullptr, dc, &none, mode, &item, nullptr);
      const COLORREF c = GetPixel(dc, 2, 0);  // index 2 of the colour sample
      // Counts each paint whose pixel 2,0 differs from what the thread's mode should show.
      if (c != (mode == 1 ? RGB(0x3C, 0x50, 0x78) : RGB(0x40, 0x40, 0x40))) ++*wrong;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(surface);
    DestroyWindow(control);
  };
  int wrongColour = 0, wrongGrey = 0;
  // One thread paints the colour sample and the other the grey one, both at the same time.
  std::thread colour(paintMany, WORD(1), &wrongColour), grey(paintMany, WORD(0), &wrongGrey);
  colour.join();
  grey.join();
  EXPECT_EQ(wrongColour, 0);
  EXPECT_EQ(wrongGrey, 0);
}

TEST_F(SamplePreviewTest, GammaDarkensAndRaisesEveryEntry) {
  Attach();
  ui::PreviewGamma darker{-100, -100, -100}, lighter{100, 100, 100};
  ASSERT_EQ(Paint(0, {0, 0, 0, 0}, &darker), 1);
  const COLORREF dark = At(95, 80);
  ASSERT_EQ(Paint(0, {0, 0, 0, 0}, &lighter), 1);
  const COLORREF light = At(95, 80);
  // Equal gamma on all three channels keeps the grey sample grey.
  EXPECT_EQ(GetRValue(dark), GetBValue(dark));
  EXPECT_NE(dark, light);
  // One of the two results falls below the sample's 0x40 level and the other does not.
  EXPECT_TRUE((GetRValue(dark) < 0x40) != (GetRValue(light) < 0x40)) << std::hex << dark << " " << light;
}

TEST_F(SamplePreviewTest, WithTheColourLibraryEachEntryButWhiteGoesThroughIt) {
  // Puts the recording companion in the driver folder under the library's file name, so Attach
  // loads it.
  fs::copy_file(fs::path(V350_TEST_DIR) / "libTavrolinCLRecorder.so",
                machine_.DriverFolder() / plat::ModuleFileName("TavrolinCL.dll"));
  Attach();
  ASSERT_NE(ui::Module().colorAdjustmentN, nullptr);
  // The recording companion exports ColourAdjustmentRecording, which gives the counters and the
  // last arguments it saw.
  auto recording = reinterpret_cast<decltype(&ColourAdjustmentRecording)>(
      plat::ModuleSymbol(ui::Module().colorAdjust, "ColourAdjustmentRecording"));
  ASSERT_NE(recording, nullptr);
  // Takes the count before painting, so calls from earlier tests are not included.
  const uint64_t before = recording()->calls;
  ASSERT_EQ(Paint(1, {10, -20, 30, 0}), 1);
  EXPECT_EQ(recording()->calls - before, 3u);  // four entries, one of them white
  // The last entry in blue, green, red order, and the three values.
  EXPECT_EQ(recording()->lastIn[0], 0x30);
  EXPECT_EQ(recording()->lastIn[1], 0x50);
  EXPECT_EQ(recording()->lastIn[2], 0x78);
  EXPECT_EQ(recording()->lastValues[0], 10);
  EXPECT_EQ(recording()->lastValues[1], -20);
  EXPECT_EQ(recording()->lastValues[2], 30);
  // In the top row, the pixel at index 1 is drawn as untouched white.
  for (int x = 0; x < 4; ++x)
    if (IndexAt(x, 0) == 1) {
      EXPECT_EQ(At(x, 0), RGB(255, 255, 255));
    }
  // The library's own answer, not the built-in one: brightness 10 alone
  // would add 5.
  uint8_t expected[3] = {0x0A, 0x14, 0x1E};
  // Runs the library on entry 0, 0x1E140A, with the same three values; the painted pixel 0,0 must
  // match the library's answer.
  reinterpret_cast<ui::ColorAdjustmentFn>(ui::Module().colorAdjustmentN)(expected, 1, 10, -20, 30);
  EXPECT_EQ(At(0, 0), RGB(expected[2], expected[1], expected[0]));  // entry 0
}

}  // namespace
