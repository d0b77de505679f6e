// Drawing hooks and black-object marking, with the host's rasteriser as
// Unidrv's functions.
#include <gtest/gtest.h>

#include <algorithm>

#include "render/tests/device.h"

namespace {

using rtest::Brush;
using rtest::Device;
using rtest::Rgb;

// A clip of a single rectangle (DC_RECT) whose bounds are r, so the hooks draw only inside r.
CLIPOBJ Clip(const RECTL& r) {
  CLIPOBJ c{};
  c.iDComplexity = DC_RECT;
  c.rclBounds = r;
  return c;
}

// One figure with four corners, running from top-left to top-right, bottom-right and bottom-left,
// which covers r when filled.
plat::unidrv::EngPath Box(const RECTL& r) {
  plat::unidrv::EngPath p;
  p.figures.push_back({POINTL{r.left, r.top}, POINTL{r.right, r.top}, POINTL{r.right, r.bottom},
                       POINTL{r.left, r.bottom}});
  return p;
}

// Runs the scans on the vector units of each path in turn.
struct OnPath {
  // Sets render::VectorPath() for the life of the object. The destructor always writes 2 back,
  // whatever was there before, so kPaths begins with 2 to match.
  explicit OnPath(int path) { render::VectorPath() = path; }
  ~OnPath() { render::VectorPath() = 2; }
};
// The VectorPath() values that each scan test runs through in turn.
constexpr int kPaths[] = {2, 1, 0};

// FindKeyColour returns the smallest value, counting up from the start, that no entry holds in its
// low 24 bits. An empty list gives the start itself; {0x202020, 0xFFFFFF, 0x202022, 5} from
// 0x202020 gives 0x202021, since 0x202020 is taken and 0x202021 is not.
TEST(KeyColour, SmallestAbsentValueFromTheStart) {
  std::vector<ULONG> none;
  EXPECT_EQ(render::FindKeyColour(none.data(), 0, 0x202020), 0x202020u);
  std::vector<ULONG> v = {0x202020, 0xFFFFFF, 0x202022, 5};
  EXPECT_EQ(render::FindKeyColour(v.data(), v.size(), 0x202020), 0x202021u);
  std::vector<ULONG> run = {1, 2, 3, 4};
  EXPECT_EQ(render::FindKeyColour(run.data(), run.size(), 1), 5u);
  // Past the first 64 values above the start, with the high byte ignored.
  std::vector<ULONG> many;
  // Values 1 to 200 except 150, two of every three with 0x7F in the high byte. The expected 150
  // shows that the high byte plays no part and that the search goes past the first 64 values.
  for (ULONG k = 0; k < 200; ++k)
    if (k != 149) many.push_back((k % 3 ? 0x7F000000u : 0u) | (1 + k));
  EXPECT_EQ(render::FindKeyColour(many.data(), many.size(), 1), 150u);
  many.push_back(150);
  EXPECT_EQ(render::FindKeyColour(many.data(), many.size(), 1), 201u);
  // Values just below the start and all of the first 64 but one, in
  // groups of eight and a rest.
  std::vector<ULONG> near;
  // The nine values below the start cannot affect the result. Every start+k for k below 64 is
  // present except 45, and each carries 0x5A in the high byte, so the answer is start+45.
  for (ULONG k = 1; k <= 9; ++k) near.push_back(0x202020 - k);
  for (ULONG k = 0; k < 64; ++k)
    if (k != 45) near.push_back(0x5A000000u | (0x202020 + k));
  EXPECT_EQ(render::FindKeyColour(near.data(), near.size(), 0x202020), 0x202020u + 45);
  std::vector<ULONG> top = {0xFFFFFE, 0xFFFFFF};
  // Both 24-bit values from the start up are taken, and the answer is 0x1000000, one past the
  // 24-bit range, not a wrap back to 0.
  EXPECT_EQ(render::FindKeyColour(top.data(), top.size(), 0xFFFFFE), 0x1000000u);
}

// Snapshot has to give px.Value for each pixel of the rectangle, left to right and top to bottom.
// The last rectangle has zero width, so it must succeed with no values.
TEST(KeyColour, SnapshotGivesEachPixelsValueRowByRow) {
  Device d;
  uint32_t x = 3;
  // A fixed linear congruential sequence fills the surface, so every run sees the same random
  // bytes.
  for (BYTE& b : d.bits) b = BYTE((x = x * 1103515245u + 12345u) >> 16);
  const render::Pixels px = render::PixelsOf(&d.so);
  // Widths around the 16-pixel groups, at odd columns, up to the right edge.
  const RECTL rects[] = {{0, 0, 1, 1},   {3, 2, 18, 5},   {5, 1, 21, 2},   {7, 4, 40, 9},
                         {0, 0, 33, 3},  {px.width - 17, 0, px.width, 2}, {9, 9, 9, 12}};
  for (int path : kPaths)
    for (const RECTL& r : rects) {
      OnPath on(path);
      render::PixelValues got;
      ASSERT_TRUE(render::Snapshot(px, r, &got));
      std::vector<ULONG> want;
      for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG c = r.left; c < r.right; ++c) want.push_back(px.Value(c, y));
      EXPECT_EQ(std::vector<ULONG>(got.begin(), got.end()), want) << r.left << ".." << r.right << " path " << path;
    }
}

// The pixels of a value among 1 to 64, read no further than the last.
TEST(KeyColour, PixelsOfValueFindsEveryPixelOfTheValue) {
  uint32_t x = 7;
  // The comma operator moves x to its next state and then returns the upper 16 bits.
  auto next = [&x] { return x = x * 1103515245u + 12345u, x >> 16; };
  const ULONG value = 0x20A0FF;
  for (int path : kPaths)
    for (LONG n = 1; n <= 64; ++n) {
      OnPath on(path);
      std::vector<BYTE> px(3 * size_t(n));
      uint64_t want = 0;
      for (LONG i = 0; i < n; ++i) {
        BYTE* p = &px[3 * size_t(i)];
        // Kind 0 keeps the exact value, kind 1 flips one bit of one channel, and kinds 2 to 4 draw
        // a random colour. A random colour can still match, which is why want is built from the
        // final bytes.
        const unsigned kind = next() % 5;
        // The value, a near miss in one channel, or another colour.
        p[0] = 0xFF, p[1] = 0xA0, p[2] = 0x20;
        if (kind == 1) p[next() % 3] ^= BYTE(1 << (next() % 8));
        if (kind >= 2) p[0] = BYTE(next()), p[1] = BYTE(next()), p[2] = BYTE(next());
        // Bit i of want stands for pixel i. With n at most 64 every bit fits in the uint64_t.
        if (p[0] == 0xFF && p[1] == 0xA0 && p[2] == 0x20) want |= uint64_t(1) << i;
      }
      EXPECT_EQ(render::PixelsOfValue(px.data(), n, value), want) << n << " path " << path;
    }
}

// The fill rectangle is first painted 0x202020 and then filled with a black brush. The pixel ends
// at 0, and its mask byte becomes 0xF4 when BlackFigure is 0 or 0xB4 when it is 1. A point outside
// the path keeps 0xF0, the byte an unmarked pixel has throughout these tests.
TEST(FillPathHook, BlackFillOverKeyColouredAreaIsMarkedAsFigure) {
  for (SHORT option : {0, 1}) {
    Device d;
    d.MakeMask();
    d.Front().BlackFigure = option;
    RECTL r{10, 10, 30, 20};
    d.Fill(r, 0x202020);
    Brush b(0x000000, &d.so);
    auto path = Box(r);
    CLIPOBJ c = Clip(r);
    POINTL org{0, 0};
    auto fill = Device::Hook<PFN_DrvFillPath>(INDEX_DrvFillPath);
    ASSERT_TRUE(fill(&d.so, &path, &c, &b.bo, &org, R2_COPYPEN, 0));
    EXPECT_EQ(d.Value(15, 15), 0u);
    EXPECT_EQ(d.Mask(15, 15), option ? 0xB4 : 0xF4);
    EXPECT_EQ(d.Mask(5, 5), 0xF0);
  }
}

// With every BlackLevel at 25, a 0x10 grey in each channel counts as black and is marked 0xF4. At
// 15 it is not, and the byte stays 0xF0. In both cases the pixel keeps its grey value.
TEST(FillPathHook, DarkGreyIsBlackOnlyWithinTheLevels) {
  for (SHORT level : {25, 15}) {
    Device d;
    d.MakeMask();
    for (auto& l : d.Front().BlackLevel) l = level;
    RECTL r{0, 0, 8, 8};
    Brush b(0x101010, &d.so);
    auto path = Box(r);
    CLIPOBJ c = Clip(r);
    auto fill = Device::Hook<PFN_DrvFillPath>(INDEX_DrvFillPath);
    // A null brush origin is accepted.
    ASSERT_TRUE(fill(&d.so, &path, &c, &b.bo, nullptr, R2_COPYPEN, 0));
    EXPECT_EQ(d.Value(3, 3), 0x101010u);
    EXPECT_EQ(d.Mask(3, 3), level == 25 ? 0xF4 : 0xF0);
  }
}

// A BLACKNESS blit with no source, brush or clip marks exactly the half-open rectangle [4,12) by
// [4,9), checked across a 16 by 12 area around it.
TEST(BitBltHook, BlacknessMarksTheWholeRectangle) {
  Device d;
  d.MakeMask();
  RECTL r{4, 4, 12, 9};
  auto blt = Device::Hook<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
  ASSERT_TRUE(blt(&d.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr,
                  MakeRop4(ROP_BLACKNESS)));
  for (LONG y = 0; y < 12; ++y)
    for (LONG x = 0; x < 16; ++x) {
      bool inside = x >= 4 && x < 12 && y >= 4 && y < 9;
      EXPECT_EQ(d.Mask(x, y), inside ? 0xF4 : 0xF0) << x << "," << y;
    }
}

// A red pattern copy paints red and leaves the mask alone. A black brush paints 0 and marks 0xF4.
TEST(BitBltHook, BrushBlitMarksOnlyABlackBrushAndRestoresItsColour) {
  Device d;
  d.MakeMask();
  RECTL r{0, 0, 4, 4};
  CLIPOBJ c = Clip(r);
  auto blt = Device::Hook<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
  Brush red(Rgb(200, 0, 0), &d.so);
  ASSERT_TRUE(blt(&d.so, nullptr, nullptr, &c, nullptr, &r, nullptr, nullptr, &red.bo, nullptr, MakeRop4(ROP_PATCOPY)));
  EXPECT_EQ(d.Value(1, 1), Rgb(200, 0, 0));
  EXPECT_EQ(d.Mask(1, 1), 0xF0);
  Brush black(0, &d.so);
  ASSERT_TRUE(blt(&d.so, nullptr, nullptr, &c, nullptr, &r, nullptr, nullptr, &black.bo, nullptr, MakeRop4(ROP_PATCOPY)));
  EXPECT_EQ(d.Value(1, 1), 0u);
  EXPECT_EQ(d.Mask(1, 1), 0xF4);
}

// BlackInColorImage is on. Row 0 of the destination is already black before the SRCAND, so it is
// not marked. At (0,1) a black source pixel turns white black, which gives 0x78, and (1,1) ANDs
// with white and stays white and unmarked.
TEST(BitBltHook, SrcAndMarksColourImagePixelsTheBlitTurnedBlack) {
  Device d;
  d.MakeMask();
  d.Front().BlackInColorImage = 1;
  // A 1-bit source: column 0 black (index 0), column 1 white.
  std::vector<BYTE> mono(4 * 2, 0);
  for (int y = 0; y < 2; ++y) mono[size_t(y) * 4] = 0x40;  // bit for column 1
  SURFOBJ src{};
  src.sizlBitmap = SIZEL{2, 2};
  src.pvBits = src.pvScan0 = mono.data();
  // Each 1-bit row takes one byte, padded to a stride of 4 bytes.
  src.lDelta = 4;
  src.iBitmapFormat = BMF_1BPP;
  // Palette index 0 is black and index 1 is white.
  ULONG table[2] = {0x000000, 0xFFFFFF};
  XLATEOBJ x{};
  x.flXlate = XO_TABLE;
  x.cEntries = 2;
  x.pulXlate = table;
  d.Fill(RECTL{0, 0, 2, 1}, 0);  // row 0 already black
  RECTL r{0, 0, 2, 2};
  POINTL sp{0, 0};
  auto blt = Device::Hook<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
  ASSERT_TRUE(blt(&d.so, &src, nullptr, nullptr, &x, &r, &sp, nullptr, nullptr, nullptr, MakeRop4(ROP_SRCAND)));
  EXPECT_EQ(d.Mask(0, 0), 0xF0);  // pure black before
  EXPECT_EQ(d.Mask(0, 1), 0x78);  // turned black by a black source pixel
  EXPECT_EQ(d.Mask(1, 1), 0xF0);  // stayed white
}

// The source is all 0xFF, so SRCINVERT XORs each pixel with white. The white at column 0 becomes 0
// and is marked 0xF8, the grey and the black do not end black, and column 3 keeps its earlier 0xF1
// because only unmarked pixels are marked.
TEST(StretchBltROPHook, SrcInvertMarksWhiteTurnedBlackWhereNothingWasMarked) {
  Device d;
  d.MakeMask();
  // Four 3-byte pixels plus 4 spare bytes, read with a 12-byte stride.
  std::vector<BYTE> pix(4 * 1 * 3 + 4, 0xFF);  // 4 x 1 white source
  SURFOBJ src{};
  src.sizlBitmap = SIZEL{4, 1};
  src.pvBits = src.pvScan0 = pix.data();
  src.lDelta = 12;
  src.iBitmapFormat = BMF_24BPP;
  d.Fill(RECTL{1, 0, 2, 1}, 0x808080);  // grey: inverts to 0x7F7F7F, not black
  d.Fill(RECTL{2, 0, 3, 1}, 0x000000);  // black: inverts to white
  *render::MaskAt(d.pdev, 3, 0) = 0xF1;  // already marked
  RECTL dst{0, 0, 4, 1}, whole{0, 0, 4, 1};
  CLIPOBJ c = Clip(dst);
  auto f = Device::Hook<PFN_DrvStretchBltROP>(INDEX_DrvStretchBltROP);
  ASSERT_TRUE(f(&d.so, &src, nullptr, &c, nullptr, nullptr, nullptr, &dst, &whole, nullptr, 3, nullptr,
                MakeRop4(ROP_SRCINVERT)));
  EXPECT_EQ(d.Value(0, 0), 0u);
  EXPECT_EQ(d.Mask(0, 0), 0xF8);
  EXPECT_EQ(d.Mask(1, 0), 0xF0);
  EXPECT_EQ(d.Mask(2, 0), 0xF0);
  EXPECT_EQ(d.Mask(3, 0), 0xF1);
}

// Variant 0 sets BlackMode to 1 and variant 1 turns UseBlackRibbon off. Either way the black fill
// still paints 0 but leaves the mask unmarked, while CopyBits and a brushless BLACKNESS blit still
// mark.
TEST(Hooks, BlackObjectModeOffStopsOnlyTheGatedHooks) {
  for (int variant : {0, 1}) {
    Device d;
    d.MakeMask();
    if (variant == 0)
      d.Front().BlackMode = 1;
    else
      d.Front().UseBlackRibbon = 0;
    RECTL r{0, 0, 4, 4};
    CLIPOBJ c = Clip(r);
    Brush black(0, &d.so);
    auto path = Box(r);
    // 13 is the value of R2_COPYPEN.
    ASSERT_TRUE(Device::Hook<PFN_DrvFillPath>(INDEX_DrvFillPath)(&d.so, &path, &c, &black.bo, nullptr, 13, 0));
    EXPECT_EQ(d.Mask(1, 1), 0xF0) << "fill";
    EXPECT_EQ(d.Value(1, 1), 0u);
    // CopyBits still marks.
    std::vector<BYTE> pix(16 * 4, 0);
    SURFOBJ src{};
    src.sizlBitmap = SIZEL{4, 4};
    src.pvBits = src.pvScan0 = pix.data();
    src.lDelta = 12;
    src.iBitmapFormat = BMF_24BPP;
    RECTL dst{8, 0, 12, 4};
    CLIPOBJ c2 = Clip(dst);
    POINTL sp{0, 0};
    ASSERT_TRUE(Device::Hook<PFN_DrvCopyBits>(INDEX_DrvCopyBits)(&d.so, &src, &c2, nullptr, &dst, &sp));
    EXPECT_EQ(d.Mask(9, 1), 0xF8) << "copybits";
    // A BLACKNESS blit without a brush still marks.
    RECTL r3{0, 6, 2, 8};
    ASSERT_TRUE(Device::Hook<PFN_DrvBitBlt>(INDEX_DrvBitBlt)(&d.so, nullptr, nullptr, nullptr, nullptr, &r3, nullptr,
                                                              nullptr, nullptr, nullptr, MakeRop4(ROP_BLACKNESS)));
    EXPECT_EQ(d.Mask(0, 6), 0xF4) << "blackness";
  }
}

// A single black pixel from a 1-bit source, with BlackInMonoImage on, gives the mask byte 0xD2.
TEST(CopyBitsHook, MonochromeAndColourSourcesMarkTheirKinds) {
  Device d;
  d.MakeMask();
  d.Front().BlackInMonoImage = 1;
  // With bit 7 clear the pixel is palette index 0, which the table maps to black.
  std::vector<BYTE> mono(4, 0);  // one black pixel row
  SURFOBJ src{};
  src.sizlBitmap = SIZEL{1, 1};
  src.pvBits = src.pvScan0 = mono.data();
  src.lDelta = 4;
  src.iBitmapFormat = BMF_1BPP;
  ULONG table[2] = {0, 0xFFFFFF};
  XLATEOBJ x{};
  x.flXlate = XO_TABLE;
  x.cEntries = 2;
  x.pulXlate = table;
  RECTL dst{0, 0, 1, 1};
  CLIPOBJ c = Clip(dst);
  POINTL sp{0, 0};
  ASSERT_TRUE(Device::Hook<PFN_DrvCopyBits>(INDEX_DrvCopyBits)(&d.so, &src, &c, &x, &dst, &sp));
  EXPECT_EQ(d.Mask(0, 0), 0xD2);
}

// Every pixel of a copied picture within each channel's black level is
// marked and no other, whatever its place in the row and the clip's edges.
TEST(CopyBitsHook, MarksExactlyThePixelsWithinTheBlackLevels) {
  Device d;
  d.MakeMask();
  // Source bytes are below 120, so the red level of 300 never excludes a pixel; only blue at most
  // 40 and green at most 80 decide.
  d.Front().BlackLevel[0] = 40, d.Front().BlackLevel[1] = 80, d.Front().BlackLevel[2] = 300;  // B, G, R
  constexpr LONG kW = 203, kH = 3;
  // A 24-bit row rounded up to whole 4-byte words: 203 * 24 = 4872 bits, (4872 + 31) / 32 = 153
  // words, so 612 bytes.
  const LONG row = ((kW * 24 + 31) / 32) * 4;
  std::vector<BYTE> pixels(size_t(row) * kH);
  uint32_t x = 17;
  for (BYTE& b : pixels) x = x * 1103515245u + 12345u, b = BYTE((x >> 16) % 120);
  SURFOBJ src{};
  src.sizlBitmap = SIZEL{kW, kH};
  src.pvBits = src.pvScan0 = pixels.data();
  src.lDelta = row;
  src.iBitmapFormat = BMF_24BPP;
  // The picture lands at column 3, but the clip keeps only columns 5 to 203. The check loop scans
  // 6 columns past the picture so that it also sees the bytes either side.
  RECTL dst{3, 0, 3 + kW, kH};
  CLIPOBJ c = Clip(RECTL{5, 0, 3 + kW - 2, kH});
  POINTL sp{0, 0};
  ASSERT_TRUE(Device::Hook<PFN_DrvCopyBits>(INDEX_DrvCopyBits)(&d.so, &src, &c, nullptr, &dst, &sp));
  size_t wrong = 0, black = 0;
  for (LONG y = 0; y < kH; ++y)
    for (LONG at = 0; at < kW + 6; ++at) {
      // The check reads the pixels as they are after the copy, so each mark is compared with the
      // colour that was actually written.
      const BYTE* p = &d.bits[size_t(y) * size_t(d.stride) + size_t(at) * 3];
      const bool want = at >= 5 && at < 3 + kW - 2 && p[0] <= 40 && p[1] <= 80;
      black += want;
      wrong += want != (d.Mask(at, y) != render::kNoObject);
    }
  // Makes sure the random picture has enough black pixels that the exact-match check means
  // something.
  EXPECT_GT(black, 20u);
  EXPECT_EQ(wrong, 0u);
}

// A picture over marks already there gives each mask byte what marking
// its pixels one at a time gives, where the mask's edges cut the rows and
// for both ways of marking (copied: or first; transparent: only unmarked).
TEST(ImageMarks, PictureMarksEqualPixelByPixelMarking) {
  constexpr LONG kW = 203, kH = 3;
  const LONG row = ((kW * 24 + 31) / 32) * 4;
  std::vector<BYTE> pixels(size_t(row) * kH);
  uint32_t x = 29;
  auto next = [&x] { return x = x * 1103515245u + 12345u, x >> 16; };
  for (BYTE& b : pixels) b = BYTE(next() % 160);
  SURFOBJ src{};
  src.sizlBitmap = SIZEL{kW, kH};
  src.pvBits = src.pvScan0 = pixels.data();
  src.lDelta = row;
  src.iBitmapFormat = BMF_24BPP;
  // Mask bytes the picture is drawn over, kNoObject included, chosen at random for each pixel.
  const BYTE before[] = {render::kNoObject, 0xF1, 0xE4, 0x08, 0x72, 0xF8};
  // Left margins that put the mask's left edge, no edge and its right edge
  // inside the picture.
  for (int path : kPaths)
    for (LONG margin : {-37, 0, 37})
      for (bool transparent : {false, true}) {
        OnPath on(path);
        Device d;
        d.MakeMask();
        // leftMargin moves the mask relative to the page. MaskAt gives null for page pixels that
        // have no mask byte, and the loops skip those.
        d.pdev->leftMargin = margin;
        fm::SideSettings& side = d.Front();
        side.BlackLevel[0] = 60, side.BlackLevel[1] = 90, side.BlackLevel[2] = 120;  // B, G, R
        side.BlackInColorImage = 1;
        // For the positive margin the picture starts at 2112 - 203 + 5 = 1914 and runs to 2117,
        // past the 2112-pixel width, so the right edge of the mask falls inside it.
        const LONG left = margin > 0 ? 2112 - kW + 5 : 0;
        RECTL dst{left, 0, left + kW, kH}, whole{0, 0, kW, kH};
        for (LONG y = 0; y < kH; ++y)
          for (LONG at = left; at < left + kW; ++at)
            if (BYTE* a = render::MaskAt(d.pdev, at, y)) *a = before[next() % 6];
        const auto change = render::MarkChangeOf(&side, render::Kind::ColourImage, !transparent);
        std::vector<BYTE> want(d.pdev->mask.begin(), d.pdev->mask.end());
        for (LONG y = 0; y < kH; ++y)
          for (LONG i = 0; i < kW; ++i) {
            const BYTE* p = &pixels[size_t(y) * size_t(row) + size_t(i) * 3];
            BYTE* a = render::MaskAt(d.pdev, left + i, y);
            // A pixel counts as black only when every channel is at or under its level (B 60, G
            // 90, R 120).
            if (!a || p[0] > 60 || p[1] > 90 || p[2] > 120) continue;
            BYTE& w = want[size_t(a - d.pdev->mask.data())];
            if (!transparent || w == render::kNoObject) w = change.Apply(w);
          }
        CLIPOBJ c = Clip(dst);
        POINTL sp{0, 0};
        // 0xFFFFFF is the transparent colour. Source bytes stay below 160, so no pixel is skipped
        // as transparent.
        if (transparent)
          ASSERT_TRUE(Device::Hook<PFN_DrvTransparentBlt>(INDEX_DrvTransparentBlt)(&d.so, &src, &c, nullptr, &dst,
                                                                                   &whole, 0xFFFFFF, 0));
        else ASSERT_TRUE(Device::Hook<PFN_DrvCopyBits>(INDEX_DrvCopyBits)(&d.so, &src, &c, nullptr, &dst, &sp));
        EXPECT_TRUE(std::equal(want.begin(), want.end(), d.pdev->mask.begin(), d.pdev->mask.end()))
            << "margin " << margin << " transparent " << transparent << " path " << path;
      }
}

// Two black pixels. The unmarked one gets 0xF8, and the one already holding 0xE1 keeps it
// untouched.
TEST(TransparentBltHook, MarksOnlyUnmarkedBlackPixelsWithoutOr) {
  Device d;
  d.MakeMask();
  // Six pixel bytes padded to an 8-byte row.
  std::vector<BYTE> pix(8, 0);  // 2 x 1 black
  SURFOBJ src{};
  src.sizlBitmap = SIZEL{2, 1};
  src.pvBits = src.pvScan0 = pix.data();
  src.lDelta = 8;
  src.iBitmapFormat = BMF_24BPP;
  *render::MaskAt(d.pdev, 1, 0) = 0xE1;
  RECTL dst{0, 0, 2, 1}, whole{0, 0, 2, 1};
  CLIPOBJ c = Clip(dst);
  ASSERT_TRUE(Device::Hook<PFN_DrvTransparentBlt>(INDEX_DrvTransparentBlt)(&d.so, &src, &c, nullptr, &dst, &whole,
                                                                          0xFFFFFF, 0));
  EXPECT_EQ(d.Mask(0, 0), 0xF8);
  EXPECT_EQ(d.Mask(1, 0), 0xE1);
}

// A one-pixel line along y=5. Column 0 was black before, so it does not change and stays unmarked.
// (5,5) turns from white to black and is marked 0xF4, and the row above is never touched.
TEST(StrokePathHook, ChangedBlackPixelsBecomeFigures) {
  Device d;
  d.MakeMask();
  d.Front().UseBlackRibbon = 0;  // not gated by black-object mode
  d.Fill(RECTL{0, 0, 1, 10}, 0);  // black before: unchanged, unmarked
  plat::unidrv::EngPath p;
  p.closed = false;
  p.figures.push_back({POINTL{0, 5}, POINTL{9, 5}});
  RECTL r{0, 0, 10, 10};
  CLIPOBJ c = Clip(r);
  XFORMOBJ xo{};
  POINTL org{0, 0};
  LINEATTRS la{};
  la.elWidth.l = 1;
  Brush black(0, &d.so);
  ASSERT_TRUE(Device::Hook<PFN_DrvStrokePath>(INDEX_DrvStrokePath)(&d.so, &p, &c, &xo, &black.bo, &org, &la, 13));
  EXPECT_EQ(d.Mask(5, 5), 0xF4);
  EXPECT_EQ(d.Mask(0, 5), 0xF0);
  EXPECT_EQ(d.Mask(5, 4), 0xF0);
}

// The inside is marked only when both brushes are black. The border pixel at (2,2) takes the
// stroke colour and is marked only when the stroke is black.
TEST(StrokeAndFillPathHook, CasesByBrushColour) {
  struct Case {
    ULONG stroke, fill;
    ULONG inside;  // pixel value inside after the call
    BYTE mark;
  };
  const Case cases[] = {
      {0x000000, 0x000000, 0x000000, 0xF4},       // both black: key colour, marked
      {0x000000, Rgb(200, 0, 0), Rgb(200, 0, 0), 0xF0},  // only the stroke is black
      {Rgb(0, 0, 200), Rgb(200, 0, 0), Rgb(200, 0, 0), 0xF0},  // neither black: passed on
  };
  for (const Case& k : cases) {
    Device d;
    d.MakeMask();
    RECTL r{2, 2, 12, 12};
    auto path = Box(r);
    RECTL all{0, 0, 16, 16};
    CLIPOBJ c = Clip(all);
    XFORMOBJ xo{};
    LINEATTRS la{};
    la.elWidth.l = 1;
    Brush s(k.stroke, &d.so), f(k.fill, &d.so);
    ASSERT_TRUE(Device::Hook<PFN_DrvStrokeAndFillPath>(INDEX_DrvStrokeAndFillPath)(&d.so, &path, &c, &xo, &s.bo, &la,
                                                                                  &f.bo, nullptr, 13, 0));
    EXPECT_EQ(d.Value(6, 6), k.inside);
    EXPECT_EQ(d.Mask(6, 6), k.mark);
    EXPECT_EQ(d.Value(2, 2), k.stroke);
    EXPECT_EQ(d.Mask(2, 2), k.stroke == 0 ? 0xF4 : 0xF0);
  }
}

// A non-solid brush has no single colour to test, so the fill leaves the mask as it was.
TEST(Hooks, PatternBrushIsPassedOnUnchanged) {
  Device d;
  d.MakeMask();
  RECTL r{0, 0, 4, 4};
  CLIPOBJ c = Clip(r);
  Brush pattern(BRUSH_NOT_SOLID, &d.so);
  auto path = Box(r);
  ASSERT_TRUE(Device::Hook<PFN_DrvFillPath>(INDEX_DrvFillPath)(&d.so, &path, &c, &pattern.bo, nullptr, 13, 0));
  EXPECT_EQ(d.Mask(1, 1), 0xF0);
}

// The glyph mode hook answers FO_GLYPHBITS. The device-support hook overwrites a given
// translation's flags with XO_DEVICE_ICM and must not touch a null one.
TEST(Hooks, GlyphModeAndDeviceSupport) {
  Device d;
  EXPECT_EQ(Device::Hook<PFN_DrvGetGlyphMode>(INDEX_DrvGetGlyphMode)(&d.obj, nullptr), FO_GLYPHBITS);
  XLATEOBJ x{};
  x.flXlate = XO_TABLE | XO_TRIVIAL;
  auto q = Device::Hook<PFN_DrvQueryDeviceSupport>(INDEX_DrvQueryDeviceSupport);
  q(&d.so, &x, nullptr, 0, 0, nullptr, 0, nullptr);
  EXPECT_EQ(x.flXlate, XO_DEVICE_ICM);
  q(&d.so, nullptr, nullptr, 0, 0, nullptr, 0, nullptr);  // a null translation is passed on unwritten
}

}  // namespace

namespace {

// An empty mask counts as false, so a freed mask never passes as clear.
bool AllNoObject(const render::RenderPdev* pdev) {
  return !pdev->mask.empty() &&
         std::all_of(pdev->mask.begin(), pdev->mask.end(), [](BYTE a) { return a == render::kNoObject; });
}

}  // namespace

// A freed mask is kept for the next one only while it is known clear: a
// mask marked by a hook, or written through its rows, comes back filled.
TEST(MaskState, OnlyAClearMaskIsTakenUnfilled) {
  // how 0 leaves the mask untouched, how 1 marks it through the BitBlt hook, and how 2 writes a
  // byte through MaskRowAt. Only how 0 may keep maskClear, which shows that writing through a row
  // pointer clears the flag too.
  for (int how = 0; how < 3; ++how) {
    const BYTE* block = nullptr;
    {
      Device d;
      d.MakeMask();
      EXPECT_TRUE(d.pdev->maskClear);
      if (how == 1) {
        RECTL r{2, 1, 9, 5};
        ASSERT_TRUE(Device::Hook<PFN_DrvBitBlt>(INDEX_DrvBitBlt)(&d.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr,
                                                                 nullptr, nullptr, nullptr, MakeRop4(ROP_BLACKNESS)));
        ASSERT_FALSE(AllNoObject(d.pdev));
      } else if (how == 2) {
        // Row pointers cover the whole mask row, so page column 4 sits at leftMargin + 4.
        render::MaskRowAt(d.pdev, 3)[d.pdev->leftMargin + 4] = 0x01;
      }
      EXPECT_EQ(d.pdev->maskClear, how == 0);
      // Remember the storage before freeing it, to see whether the next mask reuses it.
      block = d.pdev->mask.data();
      render::FreeMask(d.pdev);
      EXPECT_TRUE(d.pdev->mask.empty());
    }
    Device e;
    e.MakeMask();
    // Whether the storage was reused or filled again, every new mask starts all kNoObject and
    // flagged clear.
    EXPECT_TRUE(AllNoObject(e.pdev)) << how;
    EXPECT_TRUE(e.pdev->maskClear);
    if (how == 0) {
      // Only a mask still known to be clear is handed back without being refilled, so the same
      // block comes back.
      EXPECT_EQ(e.pdev->mask.data(), block);
    }
    render::FreeMask(e.pdev);
  }
}
