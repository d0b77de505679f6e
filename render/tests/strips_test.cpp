// Strip rendering: placing the raster, turning, the per-pixel road and
// what reaches the format library.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <filesystem>

#include "drivercommon/tonefilter.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "render/pageroad.h"
#include "render/tests/device.h"

namespace {

using rtest::Device;

struct Captured {
  std::vector<std::string> calls;
  fm::PageBlock page{};
  std::vector<BYTE> strip, attrs;
  INT startPageResult = 1;
};
Captured* g_cap = nullptr;

INT StartPage(const fm::PageBlock* p) {
  g_cap->calls.push_back("ZStartPage");
  std::memcpy(&g_cap->page, p, sizeof(fm::PageBlock));
  return g_cap->startPageResult;
}
INT OutputStrip(BYTE* pixels, INT, INT rows, BYTE* attrs, INT) {
  g_cap->calls.push_back("ZOutputStrip");
  size_t n = size_t(g_cap->page.Width) * size_t(rows);
  bool kOnly = g_cap->page.Settings.BlackMode == 1 && g_cap->page.Settings.UseBlackRibbon == 1;
  g_cap->strip.assign(pixels, pixels + n * (kOnly ? 1 : 3));
  g_cap->attrs.assign(attrs, attrs + n);
  return 1;
}
INT EndPage(INT last) {
  g_cap->calls.push_back("ZEndPage(" + std::to_string(last) + ")");
  return 1;
}

// A device whose page is a raster of the printable area's size, with the
// format library's page entries bound to the capture.
struct Page {
  Device d;
  Captured cap;
  std::vector<BYTE> raster;
  LONG w, h, stride;
  explicit Page(SHORT orientation = DMORIENT_LANDSCAPE)
      : d(orientation, orientation == DMORIENT_LANDSCAPE ? SIZEL{2112, 1324} : SIZEL{1324, 2112}) {
    g_cap = &cap;
    w = d.so.sizlBitmap.cx;
    h = d.so.sizlBitmap.cy;
    stride = ((w * 24 + 31) / 32) * 4;
    raster.assign(size_t(stride) * size_t(h), 0xFF);
    d.MakeMask();
    d.priv->ColorManagement = 257;
    auto& j = d.pdev->job;
    j.ZStartPage = &StartPage;
    j.ZOutputStrip = &OutputStrip;
    j.ZEndPage = &EndPage;
    j.bandWidth = w;
    j.bandBits = 24;
    j.bandCallback = 5;
    j.linesCollected = DWORD(h);
    j.bytesCollected = DWORD(raster.size());
    j.pageNumber = 1;
    j.pageRecords.assign(2, render::PageRecord{});
  }
  ~Page() { g_cap = nullptr; }
  void Set(LONG x, LONG y, BYTE r, BYTE g, BYTE b) {
    BYTE* p = &raster[size_t(y) * size_t(stride) + size_t(x) * 3];
    p[0] = b;
    p[1] = g;
    p[2] = r;
  }
  render::StripResult Render(int last = 1) {
    render::JobParamBlock jpb;
    jpb.side = d.priv->Graphic[0];
    return render::RenderPageStrips(&d.obj, raster.data(), DWORD(raster.size()), jpb, last);
  }
  // The strip pixel (R, G, B) at an upright row and column.
  ULONG Out(size_t row, size_t col) const {
    const BYTE* p = &cap.strip[(row * cap.page.Width + col) * 3];
    return rtest::Rgb(p[2], p[1], p[0]);
  }
};

TEST(CenterRaster, SmallRastersKeepWhiteMarginsLargeOnesBleed) {
  struct Case {
    LONG w, h;
    bool bleed;
  };
  for (const Case& c : {Case{2016, 1300, false}, Case{2017, 1269, true}}) {
    size_t row = size_t(((c.w * 24 + 31) / 32) * 4);
    std::vector<BYTE> raster(row * size_t(c.h), 0);
    for (LONG y = 0; y < c.h; ++y)
      for (LONG x = 0; x < c.w; ++x) raster[size_t(y) * row + size_t(x) * 3] = BYTE(x == 2 ? 7 : (x == c.w - 3 ? 9 : 1));
    size_t cardRow = size_t(((2112 * 24 + 31) / 32) * 4);
    std::vector<BYTE> card(cardRow * 1324, 0xFF);
    ASSERT_EQ(render::CenterRaster(c.w, c.h, 2112, 1324, 24, row, cardRow, raster.data(), raster.size(), card.data(),
                                   card.size()),
              1);
    LONG left = (2112 - c.w) / 2, top = (1324 - c.h) / 2;
    EXPECT_EQ(card[size_t(top) * cardRow + size_t(left) * 3], 1);  // the raster's first pixel
    BYTE margin = card[size_t(top) * cardRow];                     // left of it
    BYTE topMargin = card[size_t(left + 2) * 3];                   // row 0, above the raster
    if (c.bleed) {
      EXPECT_EQ(margin, 7);
      EXPECT_EQ(card[size_t(1323) * cardRow + 2111 * 3], 9);
    } else {
      EXPECT_EQ(margin, 0xFF);
      EXPECT_EQ(topMargin, 0xFF);
    }
  }
  std::vector<BYTE> small(10), card(100);
  EXPECT_EQ(render::CenterRaster(4, 4, 4, 4, 32, 16, 16, small.data(), small.size(), card.data(), card.size()), 0);
  EXPECT_EQ(render::CenterRaster(4, 4, 4, 4, 24, 12, 12, small.data(), small.size(), card.data(), card.size()), 0);
}

TEST(RenderPageStrips, LandscapeIsTurnedUpright) {
  Page p;
  p.Set(2111, 0, 10, 20, 30);  // the card's top-right pixel
  p.Set(0, 0, 40, 50, 60);
  auto r = p.Render();
  EXPECT_EQ(r.rendered, 1);
  EXPECT_EQ(p.cap.calls, (std::vector<std::string>{"ZStartPage", "ZOutputStrip", "ZEndPage(1)"}));
  EXPECT_EQ(p.cap.page.Width, 1324);
  EXPECT_EQ(p.cap.page.Lines, 2112);
  EXPECT_EQ(p.cap.page.PrintableWidth, 1324);
  EXPECT_EQ(p.cap.page.PrintableHeight, 2112);
  EXPECT_EQ(p.Out(0, 0), rtest::Rgb(10, 20, 30));
  EXPECT_EQ(p.Out(2111, 0), rtest::Rgb(40, 50, 60));
}

TEST(RenderPageStrips, Rotate180ReadsThePageBackwards) {
  Page p;
  p.d.pdev->job.pageRecords[1].turn = 1;
  p.Set(0, 1323, 10, 20, 30);  // bottom-left of the card: the last upright pixel
  p.Render();
  EXPECT_EQ(p.cap.page.Rotate180, 1);
  EXPECT_EQ(p.Out(0, 0), rtest::Rgb(10, 20, 30));
}

// Every pixel and mark of a page lands where the turn puts it, across the
// slices the turn works in: upright row i, column r is card row r, column
// w - 1 - i for a landscape card, and a turned page is read backwards.
TEST(RenderPageStrips, EveryPixelAndMarkLandsWhereTheTurnPutsIt) {
  // Marks everywhere, in a box off every edge, on the last pixel alone.
  enum Marks { kEverywhere, kBox, kLastPixel };
  for (Marks marks : {kEverywhere, kBox, kLastPixel})
  for (SHORT orientation : {SHORT(DMORIENT_LANDSCAPE), SHORT(DMORIENT_PORTRAIT)})
    for (INT turn : {0, 1}) {
      Page p(orientation);
      auto markable = [&](LONG c, LONG y) {
        if (marks == kEverywhere) return true;
        if (marks == kLastPixel) return c == p.w - 1 && y == p.h - 1;
        return c >= p.w / 7 && c < p.w * 5 / 6 + 3 && y >= p.h / 2 + 1 && y < p.h * 2 / 3;
      };
      p.d.Front().GammaMode = 0;
      // Values below the white clamp and black levels, so pixels and marks pass unchanged.
      for (auto& l : p.d.Front().BlackLevel) l = 255;
      uint32_t x = 7;
      for (LONG y = 0; y < p.h; ++y)
        for (LONG c = 0; c < p.w; ++c) {
          x = x * 1103515245u + 12345u;
          p.Set(c, y, BYTE(1 + (x >> 8) % 250), BYTE(1 + (x >> 16) % 250), BYTE(1 + (x >> 24) % 250));
          if (markable(c, y)) p.d.pdev->mask[size_t(y) * size_t(p.w) + size_t(c)] = BYTE(0xF0 | (marks == kLastPixel ? 1 : x & 3));
        }
      const std::vector<BYTE> mask(p.d.pdev->mask.begin(), p.d.pdev->mask.end());
      p.d.pdev->job.pageRecords[1].turn = turn;
      p.Render();
      const INT turned = p.cap.page.Rotate180;
      const size_t width = size_t(std::min(p.w, p.h)), lines = size_t(std::max(p.w, p.h));
      ASSERT_EQ(p.cap.strip.size(), width * lines * 3);
      size_t wrong = 0;
      for (size_t row = 0; row < lines; ++row)
        for (size_t col = 0; col < width; ++col) {
          // The upright pixel before the turn by 180 degrees, then its card place.
          size_t i = turned ? lines - 1 - row : row, r = turned ? width - 1 - col : col;
          LONG cx = LONG(r), cy = LONG(i);
          if (p.w > p.h) cx = p.w - 1 - LONG(i), cy = LONG(r);
          const BYTE* in = &p.raster[size_t(cy) * size_t(p.stride) + size_t(cx) * 3];
          const BYTE* out = &p.cap.strip[(row * width + col) * 3];
          wrong += std::memcmp(in, out, 3) != 0 ||
                   p.cap.attrs[row * width + col] != mask[size_t(cy) * size_t(p.w) + size_t(cx)];
        }
      EXPECT_EQ(wrong, 0u) << "marks " << marks << " orientation " << orientation << " turn " << turned;
      // The mask is left clear for the next page.
      EXPECT_EQ(std::count(p.d.pdev->mask.begin(), p.d.pdev->mask.end(), render::kNoObject),
                ptrdiff_t(p.d.pdev->mask.size()));
    }
}

// A raster of another size is turned straight from where it lies: the
// upright pixels are those of the card CenterRaster makes, bled margins,
// cropped edges and all; one that leaves white margins is placed as before.
TEST(RenderPageStrips, OtherRasterSizesGiveThePlacedCard) {
  const SIZEL sizes[] = {{2022, 1276}, {2200, 1400}, {2200, 1300}, {2016, 1300}};
  for (const SIZEL& size : sizes) {
    Page p;
    p.d.Front().GammaMode = 0;
    for (auto& l : p.d.Front().BlackLevel) l = 255;
    const size_t row = size_t(((size.cx * 24 + 31) / 32) * 4);
    p.raster.assign(row * size_t(size.cy), 0);
    uint32_t x = 11;
    for (BYTE& b : p.raster) {
      x = x * 1103515245u + 12345u;
      b = BYTE(1 + (x >> 16) % 250);
    }
    auto& j = p.d.pdev->job;
    j.bandWidth = size.cx;
    j.linesCollected = DWORD(size.cy);
    j.bytesCollected = DWORD(p.raster.size());
    const size_t cardRow = size_t(p.stride);
    std::vector<BYTE> card(cardRow * size_t(p.h));
    ASSERT_EQ(render::CenterRaster(size.cx, size.cy, p.w, p.h, 24, row, cardRow, p.raster.data(), p.raster.size(),
                                   card.data(), card.size()),
              1);
    p.Render();
    const size_t width = size_t(p.h), lines = size_t(p.w);
    ASSERT_EQ(p.cap.strip.size(), width * lines * 3);
    size_t wrong = 0;
    for (size_t i = 0; i < lines; ++i)
      for (size_t r = 0; r < width; ++r) {
        const BYTE* in = &card[r * cardRow + (lines - 1 - i) * 3];
        const BYTE* out = &p.cap.strip[(i * width + r) * 3];
        // Near-white pixels are clamped to white on the way.
        const bool white = in[0] >= 251 && in[1] >= 251 && in[2] >= 251;
        wrong += white ? !(out[0] == 255 && out[1] == 255 && out[2] == 255) : std::memcmp(in, out, 3) != 0;
      }
    EXPECT_EQ(wrong, 0u) << size.cx << " x " << size.cy;
  }
}

TEST(RenderPageStrips, WhiteClampAndBlackLevels) {
  Page p;
  for (auto& l : p.d.Front().BlackLevel) l = 0;
  p.Set(0, 0, 252, 253, 251);
  p.Set(1, 0, 250, 255, 255);
  p.Set(2, 0, 1, 1, 1);
  p.Set(3, 0, 255, 0, 0);
  p.d.pdev->mask[2] = 0xF4;
  p.d.pdev->mask[3] = 0xB4;
  p.Render();
  // Landscape: card column x becomes upright row 2111 - x.
  EXPECT_EQ(p.Out(2111, 0), 0xFFFFFFu);
  EXPECT_EQ(p.Out(2110, 0), rtest::Rgb(250, 255, 255));
  EXPECT_EQ(p.cap.attrs[2109 * 1324], 0xF0);
  EXPECT_EQ(p.cap.attrs[2108 * 1324], 0xB4);
  EXPECT_TRUE(std::all_of(p.d.pdev->mask.begin(), p.d.pdev->mask.end(), [](BYTE v) { return v == 0xF0; }));
}

TEST(RenderPageStrips, KOnlyGrey) {
  Page p;
  p.d.Front().BlackMode = 1;
  p.d.Front().UseBlackRibbon = 1;
  p.Set(2111, 0, 255, 0, 0);
  p.Set(2110, 0, 0, 0, 255);
  p.Render();
  ASSERT_EQ(p.cap.strip.size(), size_t(1324) * 2112);
  EXPECT_EQ(p.cap.strip[0], 76);
  EXPECT_EQ(p.cap.strip[1324], 29);
}

TEST(RenderPageStrips, SplitRibbonEvenPageWritesMarkedPixelsBlack) {
  Page p;
  p.d.priv->RibbonMode = 1;
  p.d.pdev->job.pageNumber = 2;
  p.d.pdev->job.pageRecords.assign(3, render::PageRecord{});
  p.d.Front().BlackMode = 1;
  p.d.Front().UseBlackRibbon = 1;
  for (auto& l : p.d.Front().BlackLevel) l = 25;
  p.Set(2111, 0, 10, 10, 10);
  p.d.pdev->mask[2111] = 0xF4;
  p.Set(2110, 0, 10, 10, 10);
  p.Render();
  EXPECT_EQ(p.cap.strip[0], 0);
  EXPECT_EQ(p.cap.strip[1324], 10);
}

TEST(RenderPageStrips, GammaTablesApplyToColouredPixelsOnly) {
  Page p;
  p.d.Front().GammaMode = 2;
  p.d.Front().GammaRGB = 29;  // (29 x 0.8 + 100) / 100 = 1.232
  p.Set(2111, 0, 128, 128, 128);
  p.Set(2110, 0, 0, 0, 0);
  p.Render();
  dc::ToneSharpenFilter f;
  f.SetGreyGamma((29.0f * 0.8f + 100.0f) / 100.0f);
  BYTE g = f.GreyGammaTable[128];
  EXPECT_NE(g, 128);
  EXPECT_EQ(p.Out(0, 0), rtest::Rgb(g, g, g));
  EXPECT_EQ(p.Out(1, 0), 0u);
}

TEST(RenderPageStrips, EveryFailureRoadEndsThePageOnce) {
  {
    Page p;  // a failed ZStartPage: no strip; FlushPage ends the page
    p.cap.startPageResult = 0;
    auto r = p.Render();
    EXPECT_EQ(r.rendered, 0);
    EXPECT_FALSE(r.ended);
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(p.cap.calls, (std::vector<std::string>{"ZStartPage"}));
  }
  {
    Page p;  // a 32-bit page cannot be placed: ZStartPage, no strip, ZEndPage
    p.d.pdev->job.bandBits = 32;
    p.d.pdev->job.bandCallback = 6;
    auto r = p.Render();
    EXPECT_EQ(r.rendered, 0);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(p.cap.calls, (std::vector<std::string>{"ZStartPage", "ZEndPage(1)"}));
  }
  {
    Page p;  // no lines
    p.d.pdev->job.linesCollected = 0;
    auto r = p.Render();
    EXPECT_EQ(r.rendered, 0);
    EXPECT_EQ(p.cap.calls, (std::vector<std::string>{"ZStartPage", "ZEndPage(1)"}));
  }
  {
    Page p;  // an 8-bit page: a blank card
    p.d.pdev->job.bandBits = 8;
    p.d.pdev->job.bandCallback = 3;
    p.raster.resize(size_t(2112) * 1324);
    auto r = p.Render(0);
    EXPECT_EQ(r.rendered, 1);
    EXPECT_EQ(p.cap.calls, (std::vector<std::string>{"ZStartPage", "ZEndPage(0)"}));
  }
}

TEST(RenderPageStrips, ColourAdjustmentOutOfRangeLeavesPixels) {
  Page p;
  int calls = 0;
  static int* s_calls;
  s_calls = &calls;
  p.d.pdev->job.ColorAdjustmentN = [](BYTE* rgb, INT, signed char, signed char, signed char) -> INT {
    ++*s_calls;
    rgb[0] = 1;
    return 1;
  };
  p.d.Front().Brightness = 101;
  p.Set(2111, 0, 100, 100, 100);
  p.Render();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(p.Out(0, 0), rtest::Rgb(100, 100, 100));
  p.d.Front().Brightness = 10;
  p.d.pdev->job.flags |= render::kFlagPageStarted;
  p.cap = Captured();
  p.Render();
  EXPECT_GT(calls, 0);
  EXPECT_EQ(p.Out(0, 0), rtest::Rgb(1, 100, 100));  // R, G, B order
}

// A slice of any size and place turns to the pixels of its upright rows,
// forwards and backwards, from a map whose runs are contiguous (the 4 x 4
// blocks and their ragged edges) or repeat a column (bled margins).
TEST(MarkedBox, BoundsEveryByteOtherThanNoObject) {
  struct Case {
    LONG w, h;
    std::vector<POINTL> marks;
    render::MarkBox box;
  };
  const Case cases[] = {
      {70, 5, {}, {0, 0, 0, 0}},
      {70, 5, {{0, 0}}, {0, 0, 1, 1}},
      {70, 5, {{69, 4}}, {69, 4, 70, 5}},
      {130, 9, {{64, 3}, {63, 7}, {100, 5}}, {63, 3, 101, 8}},
      {130, 9, {{129, 1}, {0, 8}, {17, 2}}, {0, 1, 130, 9}},
      {3, 2, {{1, 1}}, {1, 1, 2, 2}},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> mask(size_t(c.w) * size_t(c.h), render::kNoObject);
    for (size_t i = 0; i < c.marks.size(); ++i)
      mask[size_t(c.marks[i].y) * size_t(c.w) + size_t(c.marks[i].x)] = i % 2 ? 0x00 : 0xF4;
    const render::MarkBox b = render::MarkedBox(mask.data(), c.w, c.h);
    EXPECT_EQ((std::vector<LONG>{b.left, b.top, b.right, b.bottom}),
              (std::vector<LONG>{c.box.left, c.box.top, c.box.right, c.box.bottom}))
        << c.w << "x" << c.h << " with " << c.marks.size() << " marks";
  }
}

TEST(TurnSlice, GivesTheUprightPixelsOfAnySlice) {
  // Wide enough for whole blocks of 16 x 16, 8 x 8 and 4 x 4 and the rows
  // and pixels past them: 43 card rows are two blocks of 16, one of 8 and
  // three single rows.
  constexpr LONG kW = 37, kH = 43;
  std::vector<BYTE> card((size_t(kW) * 3 + 5) * size_t(kH));
  uint32_t x = 3;
  for (BYTE& b : card) x = x * 1103515245u + 12345u, b = BYTE(x >> 16);
  for (size_t bpp : {size_t(1), size_t(3)})
    for (bool bled : {false, true}) {
      render::CardMap map;
      const size_t rowBytes = size_t(kW) * bpp + 5;  // padded rows
      for (LONG y = 0; y < kH; ++y) map.rows.push_back(card.data() + size_t(y) * rowBytes);
      for (LONG c = 0; c < kW; ++c) map.cols.push_back(size_t(bled ? std::clamp<LONG>(c, 2, kW - 3) : c) * bpp);
      for (auto [first, count] : {std::pair<LONG, LONG>{0, kW}, {0, 4}, {5, 17}, {21, 16}, {4, 32}, {30, 7}, {36, 1}, {9, 3}})
        for (bool backwards : {false, true}) {
          // Rows of kH pixels, with a guard byte around the written area.
          const size_t row = size_t(kH) * bpp;
          std::vector<BYTE> out(size_t(count) * row + 2, 0xA5);
          BYTE* start = out.data() + 1 + (backwards ? (size_t(count) - 1) * row + (size_t(kH) - 1) * bpp : 0);
          const ptrdiff_t rowStep = backwards ? -ptrdiff_t(row) : ptrdiff_t(row);
          const ptrdiff_t pixelStep = backwards ? -ptrdiff_t(bpp) : ptrdiff_t(bpp);
          if (bpp == 1)
            render::TurnSlice<1>(map, kW, kH, first, count, start, rowStep, pixelStep);
          else
            render::TurnSlice<3>(map, kW, kH, first, count, start, rowStep, pixelStep);
          size_t wrong = 0;
          for (LONG k = 0; k < count; ++k)
            for (LONG r = 0; r < kH; ++r) {
              const BYTE* want = map.rows[size_t(r)] + map.cols[size_t(kW - 1 - first - k)];
              const BYTE* got = start + k * rowStep + r * pixelStep;
              wrong += std::memcmp(want, got, bpp) != 0;
            }
          EXPECT_EQ(wrong, 0u) << bpp << " bled " << bled << " first " << first << " count " << count
                               << " backwards " << backwards;
          EXPECT_EQ(out.front(), 0xA5);
          EXPECT_EQ(out.back(), 0xA5);
        }
    }
}

// The pixel steps over rows of every kind of pixel (plain runs, black,
// white, near white, marked, lighter than the black levels), with and
// without gamma, in place and into another buffer, with black levels at
// and beyond the byte's ends, give the bytes of the steps taken one pixel
// at a time with one transform call per pixel.
TEST(PixelPipeline, RowsGiveThePixelByPixelBytes) {
  cmsHPROFILE in = cmsCreate_sRGBProfile();
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsCIExyY white{0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsHPROFILE out = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  ASSERT_NE(t, nullptr);
  constexpr LONG kWidth = 531;
  std::vector<BYTE> pixels(size_t(kWidth) * 3), marks(kWidth);
  uint32_t x = 5;
  auto next = [&x] { return x = x * 1103515245u + 12345u, BYTE(x >> 16); };
  for (LONG i = 0; i < kWidth; ++i) {
    BYTE* p = &pixels[size_t(i) * 3];
    // A plain run with single odd pixels first, then a mix.
    // Then three blocks of near white, one of them with a mark, then four
    // of saturated colours (a byte 0 or 255, neither white nor black).
    // Last, plain runs longer than 64 pixels, broken by a saturated pixel
    // and a marked one, and a ragged end.
    const int kind = i < 64 ? (i == 20 ? 3 : i == 37 ? 1 : 0)
                     : i >= 128 && i < 176 ? 6
                     : i >= 176 && i < 240 ? 7
                     : i >= 267            ? (i == 300 ? 7 : 0)
                                           : next() % 6;
    for (int c = 0; c < 3; ++c) p[c] = BYTE(1 + next() % 250);
    if (kind == 1) p[0] = p[1] = p[2] = 0;
    if (kind == 2) p[0] = p[1] = p[2] = 255;
    if (kind == 3) p[0] = p[1] = p[2] = 251;
    if (kind == 5) p[0] = 252, p[1] = 250, p[2] = 255;  // not white
    if (kind == 6)
      for (int c = 0; c < 3; ++c) p[c] = BYTE(251 + next() % 5);
    if (kind == 7) p[next() % 3] = next() % 2 ? 0 : 255;
    const bool marked = kind == 4 || i == 5 || i == 150 || i == 420 || (kind == 7 && i < 267 && next() % 4 == 0);
    marks[size_t(i)] = BYTE(0xF0 | (marked ? 1 + next() % 15 : 0));
  }
  // Blue, green, red.
  const SHORT levelSets[][3] = {{60, 100, 140}, {0, 255, 0}, {-1, 30, 200}, {250, 251, 300}};
  for (const auto& levels : levelSets)
  for (SHORT gammaMode : {SHORT(0), SHORT(2)})
    for (bool inPlace : {false, true})
      for (bool withMarks : {false, true}) {
        fm::SideSettings side{};
        side.GammaMode = gammaMode;
        side.GammaRGB = 29;
        for (int c = 0; c < 3; ++c) side.BlackLevel[c] = levels[c];
        render::PixelPipeline::Options o;
        o.transform = t;
        render::PixelPipeline pipeline(side, o);
        dc::ToneSharpenFilter f;
        f.SetGreyGamma((29.0f * 0.8f + 100.0f) / 100.0f);
        // One pixel at a time.
        std::vector<BYTE> want(pixels.size()), wantMarks(marks.size());
        for (LONG i = 0; i < kWidth; ++i) {
          const BYTE* p = &pixels[size_t(i) * 3];
          BYTE B = p[0], G = p[1], R = p[2], A = withMarks ? marks[size_t(i)] : 0xF0;
          if (R > levels[2] && G > levels[1] && B > levels[0] && (A & 0x0F)) A = 0xF0;
          if (R >= 251 && G >= 251 && B >= 251) R = G = B = 255;
          const bool plain = !(R == 255 && G == 255 && B == 255) && (R | G | B) != 0;
          if (plain && gammaMode == 2) R = f.GreyGammaTable[R], G = f.GreyGammaTable[G], B = f.GreyGammaTable[B];
          BYTE* o8 = &want[size_t(i) * 3];
          o8[0] = B, o8[1] = G, o8[2] = R;
          if (!(R == 255 && G == 255 && B == 255) && (R | G | B) != 0) cmsDoTransform(t, o8, o8, 1);
          wantMarks[size_t(i)] = A;
        }
        std::vector<BYTE> got = pixels, gotMarks = marks, other(pixels.size()), otherMarks(marks.size());
        BYTE* dst = inPlace ? got.data() : other.data();
        BYTE* dstMarks = inPlace ? gotMarks.data() : otherMarks.data();
        pipeline.Row(got.data(), withMarks ? gotMarks.data() : nullptr, kWidth, dst, dstMarks);
        EXPECT_EQ(std::vector<BYTE>(dst, dst + want.size()), want)
            << "gamma " << gammaMode << " in place " << inPlace << " marks " << withMarks << " level " << levels[0];
        EXPECT_EQ(std::vector<BYTE>(dstMarks, dstMarks + wantMarks.size()), wantMarks)
            << "gamma " << gammaMode << " in place " << inPlace << " marks " << withMarks << " level " << levels[0];
      }
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  cmsFreeToneCurve(curve);
}

}  // namespace

namespace {

// An sRGB profile file; `intent` changes a header byte, so the bytes differ.
std::filesystem::path WriteProfile(const std::filesystem::path& path, cmsUInt32Number intent) {
  cmsHPROFILE p = cmsCreate_sRGBProfile();
  cmsSetHeaderRenderingIntent(p, intent);
  EXPECT_TRUE(cmsSaveProfileToFile(p, path.c_str()));
  cmsCloseProfile(p);
  return path;
}

void* JobTransform(const std::filesystem::path& profile, Device& d) {
  d.priv->ColorManagement = 260;
  plat::CopyBounded(d.priv->IccProfilePath, plat::Utf8ToUtf16(profile.string()));
  return render::CreateIccTransform(&d.obj);
}

}  // namespace

TEST(IccTransform, NextJobTakesTheKeptTransformOfTheSameProfileBytes) {
  plat::TempFolderGuard folder;
  const auto a = WriteProfile(folder.path() / "a.icc", INTENT_PERCEPTUAL);
  std::filesystem::copy_file(a, folder.path() / "copy.icc");
  const auto other = WriteProfile(folder.path() / "other.icc", INTENT_SATURATION);
  Device first, second, third, fourth;
  void* made = JobTransform(a, first);
  ASSERT_NE(made, nullptr);
  render::ReleaseIccTransform(first.pdev->job);
  // Another path, the same bytes: the kept transform, taken out of the keep.
  EXPECT_EQ(JobTransform(folder.path() / "copy.icc", second), made);
  void* different = JobTransform(other, third);
  ASSERT_NE(different, nullptr);
  EXPECT_NE(different, made);
  render::ReleaseIccTransform(second.pdev->job);
  render::ReleaseIccTransform(third.pdev->job);
  // Only the last one given up is kept.
  EXPECT_EQ(JobTransform(other, fourth), different);
  EXPECT_EQ(third.pdev->job.iccTransform, nullptr);
}
