/*
 * Pins the ordered dither mask and the circulant and rotated screen tables by CRC and single
 * entries, then checks what HalftonePlane produces with methods 3, 5, 8 and 9, and what
 * RotatedScreenHalftone produces at angle 0. Halftone runs a fresh context over a plane, with the
 * destination prefilled with 0x55 so any byte left unwritten shows. Ink is 0x00 and paper is 0xFF
 * throughout. TableCrc flattens a table to one byte per entry, so one CRC fixes its exact
 * contents.
 */
#include <gtest/gtest.h>

#include <set>

#include "halftone/screens.h"
#include "halftone/tests/test_util.h"

using httest::Crc32;
using httest::Pattern;
using httest::RandomPlane;

namespace {

std::vector<uint8_t> Halftone(int32_t method, const std::vector<uint8_t>& src, uint32_t width, uint32_t rows) {
  HalftoneContext ctx;
  InitHalftoneContext(&ctx);
  // HalftonePlane takes a non-const source pointer, so it works on a copy and the caller's vector
  // is left unchanged.
  auto copy = src;
  std::vector<uint8_t> dst(src.size(), 0x55);
  EXPECT_EQ(HalftonePlane(&ctx, method, copy.data(), dst.data(), rows, width, width, 0, 10), TRUE);
  return dst;
}

std::vector<uint8_t> Flat(uint8_t v, size_t n) { return std::vector<uint8_t>(n, v); }

// A table of small integers, one byte per entry.
template <typename Table>
uint32_t TableCrc(const Table& table) {
  // The static_cast keeps only the low byte, so only tables whose entries fit in a byte are pinned
  // exactly.
  std::vector<uint8_t> bytes;
  for (const auto& row : table)
    for (auto e : row) bytes.push_back(static_cast<uint8_t>(e));
  return Crc32(bytes.data(), bytes.size());
}

}  // namespace

TEST(OrderedDitherMask, RepeatsTheBlockWithinOneLevel) {
  uint8_t block[20][20];
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 20; ++c) block[r][c] = OrderedDitherMask[r][c];
  EXPECT_EQ(Crc32(block, sizeof block), 0x8c29b6c5u);
  // The mask is 100 x 100 bytes, so the CRC covers all 10000 entries.
  EXPECT_EQ(Crc32(OrderedDitherMask.data(), 10000), 0xdfe36218u);
  std::set<int> values;
  for (int r = 0; r < 100; ++r)
    for (int c = 0; c < 100; ++c) {
      int v = OrderedDitherMask[r][c];
      values.insert(v);
      EXPECT_LE(std::abs(v - block[r % 20][c % 20]), 1);
      EXPECT_GE(v, 1);
    }
  // All values lie between 1 and 255, so 255 distinct values means every level from 1 to 255
  // occurs.
  EXPECT_EQ(values.size(), 255u);
}

TEST(OrderedDither, FlatPlanes) {
  const uint32_t w = 120, rows = 110;
  EXPECT_EQ(Halftone(3, Flat(255, w * rows), w, rows), Flat(0xFF, w * rows));
  EXPECT_EQ(Halftone(3, Flat(0, w * rows), w, rows), Flat(0x00, w * rows));
  // 254 leaves ink where the mask holds 1: (0,0) and (10,10) of each block.
  auto dst = Halftone(3, Flat(254, w * rows), w, rows);
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      bool ink = (x % 20 == 0 && y % 20 == 0) || (x % 20 == 10 && y % 20 == 10);
      EXPECT_EQ(dst[y * w + x], ink ? 0x00 : 0xFF) << x << "," << y;
    }
  // At 128, a cell is paper only where the mask exceeds 127.
  EXPECT_EQ(Halftone(3, Flat(128, 32), 8, 4), Pattern("00011111/00011111/00011111/11100000"));
}

TEST(OrderedDither, MaskWrapsAt100) {
  const uint32_t w = 101, rows = 101;
  auto src = RandomPlane(w * rows, 9);
  auto dst = Halftone(3, src, w, rows);
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t m = OrderedDitherMask[y % 100][x % 100];
      // Paper where the mask exceeds 255 - v. Since the mask is at least 1, v = 255 is always
      // paper and v = 0 is always ink. At x or y = 100 the mask wraps to index 0.
      EXPECT_EQ(dst[y * w + x], m > 255 - src[y * w + x] ? 0xFF : 0x00);
    }
}

TEST(CirculantScreens, Tables) {
  EXPECT_EQ(TableCrc(Screen35), 0x84f04aa9u);
  EXPECT_EQ(TableCrc(Screen47), 0x9f7c6964u);
  // Single entries are pinned as well, so a mismatch can be traced without the CRC.
  EXPECT_EQ(Screen35[1][6], 3);
  EXPECT_EQ(Screen35[1][0], 11);
  EXPECT_EQ(Halftone(8, Flat(128, 32), 8, 4), Pattern("11011111/10000111/10000110/10000110"));
  EXPECT_EQ(Halftone(9, Flat(128, 32), 8, 4), Pattern("11111111/11001111/10000111/10000110"));
}

TEST(CirculantScreens, Levels) {
  struct Case {
    int32_t method;
    uint8_t v;
    int inkEntry;  // -1: every entry is ink; -2: none is
  };
  const Case cases[] = {{8, 0, -1}, {8, 242, 35}, {8, 243, -2}, {8, 255, -2},
                        {9, 0, -1}, {9, 222, -2}, {9, 250, -2}};
  for (const Case& c : cases) {
    const int n = c.method == 8 ? 35 : 47;
    // The plane is exactly one table period, so each entry meets exactly one pixel. Example: at
    // 242 under method 8 only the entries equal to 35 stay ink; at 243 none do.
    auto dst = Halftone(c.method, Flat(c.v, n * n), n, n);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        int t = c.method == 8 ? Screen35[y][x] : Screen47[y][x];
        bool ink = c.inkEntry == -1 || (c.inkEntry >= 0 && t == c.inkEntry);
        ASSERT_EQ(dst[y * n + x], ink ? 0x00 : 0xFF) << c.method << " v" << int(c.v) << " " << x << "," << y;
      }
  }
}

TEST(RotatedScreen, Table) {
  EXPECT_EQ(TableCrc(RotatedScreen), 0x62696fc1u);
  EXPECT_EQ(Halftone(5, Flat(128, 32), 8, 4), Pattern("01111100/11111000/11111000/11100111"));
}

TEST(RotatedScreen, WorkedSamples) {
  // rows 40: (10, 5) meets T = 134, (0, 39) meets 15.
  const uint32_t w = 12, rows = 40;
  auto at = [&](uint32_t x, uint32_t y, uint8_t v) {
    // All other pixels are 0, so only the pixel under test is checked.
    auto src = Flat(0, w * rows);
    src[y * w + x] = v;
    return Halftone(5, src, w, rows)[y * w + x];
  };
  // The rule is paper when v / 255 * 254 > T. Example: 134 gives 133.47, not above 134, so ink;
  // 135 gives 134.47, so paper. At (0, 39), 15 gives 14.94, ink, and 16 gives 15.94, paper.
  EXPECT_EQ(at(10, 5, 134), 0x00);
  EXPECT_EQ(at(10, 5, 135), 0xFF);
  EXPECT_EQ(at(0, 39, 15), 0x00);
  EXPECT_EQ(at(0, 39, 16), 0xFF);
}

TEST(RotatedScreen, Levels) {
  const uint32_t w = 45, rows = 43;
  EXPECT_EQ(Halftone(5, Flat(0, w * rows), w, rows), Flat(0x00, w * rows));
  // Anything above 250 is paper whatever the table says.
  for (uint8_t v : {251, 255}) EXPECT_EQ(Halftone(5, Flat(v, w * rows), w, rows), Flat(0xFF, w * rows));
  // 250 leaves ink only on the entries 250, 253 and 254: compare with angle 0,
  // where (x, y) meets entry [x mod 20][y mod 20].
  HalftoneContext ctx;
  InitHalftoneContext(&ctx);
  auto src = Flat(250, w * rows);
  std::vector<uint8_t> dst(w * rows, 0x55);
  ASSERT_EQ(RotatedScreenHalftone(&ctx, src.data(), w, rows, 0, dst.data(), w), TRUE);
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // The table is indexed column first: [x mod 20][y mod 20].
      int t = RotatedScreen[x % 20][y % 20];
      // 250 / 255 * 254 is 249.02, so paper wherever the entry is 249 or less.
      EXPECT_EQ(dst[y * w + x], t >= 250 ? 0x00 : 0xFF);
    }
  // One row: u = 0, X = trunc(0.707 x), Y = -trunc(0.707 x).
  auto row = RandomPlane(60, 4);
  auto out = Halftone(5, row, 60, 1);
  for (int x = 0; x < 60; ++x) {
    double c = std::cos(45 * 3.1415926535 / 180.0);
    int X = static_cast<int>(x * c), Y = -static_cast<int>(x * std::sin(45 * 3.1415926535 / 180.0));
    // Y is never positive, so ((Y % 20) + 20) % 20 folds it into 0..19. Example: x = 30 gives X =
    // 21, which reads index 1, and Y = -21, which reads index 19.
    int t = RotatedScreen[X % 20][((Y % 20) + 20) % 20];
    (void)c;
    EXPECT_EQ(out[x], (row[x] / 255.0 * 254 > t || row[x] > 250) ? 0xFF : 0x00) << x;
  }
}

TEST(RotatedScreen, AngleZeroAddressesTheTableDirectly) {
  const uint32_t w = 41, rows = 23;
  auto src = RandomPlane(w * rows, 8);
  HalftoneContext ctx;
  InitHalftoneContext(&ctx);
  std::vector<uint8_t> dst(w * rows);
  ASSERT_EQ(RotatedScreenHalftone(&ctx, src.data(), w, rows, 0, dst.data(), w), TRUE);
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t v = src[y * w + x];
      int t = RotatedScreen[x % 20][y % 20];
      // Same rule as at 45 degrees, with the table read at (x mod 20, y mod 20).
      EXPECT_EQ(dst[y * w + x], (v / 255.0 * 254 > t || v > 250) ? 0xFF : 0x00);
    }
}
