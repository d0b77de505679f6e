#include "formatter/stripseparation.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <vector>

#include "formatter/protectedarea.h"
#include "formatter/testhooks.h"
#include "testing/bmpwriter.h"
#include "formatter/tests/page_harness.h"
#include "platform/filehandle.h"
#include "platform/tempfiles.h"
#include "platform/tests/filesizelimit.h"
#include "platform/text.h"

namespace {

using namespace fm;
using vtest::PageFixture;
using fmtest::PageHarness;
using vtest::Rgb;
using Planes = std::array<std::vector<uint8_t>, 7>;
using Seven = std::array<int, 7>;

// Separates the fixture as one strip of one page and returns the planes.
Planes Separate(PageHarness& h, PageFixture& f) {
  h.StartJob();
  EXPECT_EQ(h.StartPage(), 1);
  EXPECT_EQ(h.Strip(f), 1);
  Planes p;
  for (int i = 0; i < 7; ++i) p[i] = h.Plane(i);
  return p;
}
Seven At(const Planes& p, uint32_t width, uint32_t x, uint32_t y) {
  Seven v{};
  for (int i = 0; i < 7; ++i) v[i] = p[i].empty() ? -1 : p[i].at(size_t(y) * width + x);
  return v;
}

TEST(StripSeparationTest, WhitePageLeavesNoInk) {
  PageHarness h(8, 4);
  PageFixture f(8, 4);
  Planes p = Separate(h, f);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(p[i], std::vector<uint8_t>(32, 0)) << i;
    EXPECT_EQ(h.Job().PlaneUsed[i], 0u);
  }
  EXPECT_EQ(h.Job().PageHasInk, 0u);
  EXPECT_EQ(h.Job().JobState, kStripsArriving);
}

// One black object pixel in the middle of a 15 x 15 page under settings.
struct PixelCase {
  const char* name;
  Rgb pixel;
  uint8_t attribute;
  Rgb background;
  uint8_t backgroundAttribute;
  Seven want;  // Y M C K Black2 panel1 panel2
};

TEST(StripSeparationTest, BlackObjectPixels) {
  const PixelCase cases[] = {
      {"no object", {0, 0, 0}, 0xF0, {255, 255, 255}, 0xF0, {255, 255, 255, 0, 0, 0, 0}},
      {"K only far from any edge", {0, 0, 0}, 0xB4, {0, 0, 0}, 0xB4, {0, 0, 0, 255, 0, 0, 0}},
      {"conversion off", {0, 0, 0}, 0xF4, {0, 0, 0}, 0xB4, {255, 255, 255, 0, 0, 0, 0}},
      {"kind with its bit on both nibbles", {0, 0, 0}, 0x44 | 0x04 | 0x80, {0, 0, 0}, 0xB4, {255, 255, 255, 0, 0, 0, 0}},
      {"not black at level 0", {1, 0, 0}, 0xB4, {0, 0, 0}, 0xB4, {255, 255, 254, 0, 0, 0, 0}},
  };
  for (const PixelCase& c : cases) {
    PageHarness h(15, 15);
    PageFixture f(15, 15, c.background);
    for (uint32_t y = 0; y < 15; ++y)
      for (uint32_t x = 0; x < 15; ++x) f.Mark(x, y, c.backgroundAttribute);
    f.Set(7, 7, c.pixel);
    f.Mark(7, 7, c.attribute);
    Planes p = Separate(h, f);
    EXPECT_EQ(At(p, 15, 7, 7), c.want) << c.name;
  }
}

TEST(StripSeparationTest, BlackLevelsCompareEachChannel) {
  struct Case {
    Rgb pixel;
    bool black;
  };
  for (const Case& c : {Case{{25, 20, 0}, true}, Case{{26, 0, 0}, false}, Case{{0, 25, 25}, true}}) {
    SideSettings s{};
    s.BlackLevel[0] = 25;  // B
    s.BlackLevel[1] = 25;  // G
    s.BlackLevel[2] = 25;  // R
    EXPECT_EQ(IsBlackPixel(s, c.pixel.r, c.pixel.g, c.pixel.b), c.black);
  }
  // Levels are compared as unsigned 16-bit: -1 admits everything.
  SideSettings s{};
  s.BlackLevel[0] = s.BlackLevel[1] = s.BlackLevel[2] = -1;
  EXPECT_TRUE(IsBlackPixel(s, 255, 255, 255));
  EXPECT_FALSE(IsBlackPixel(1, 1, 1));  // no job on this thread
}

TEST(StripSeparationTest, SplitInksPathsAgree) {
  // Every path against 255 minus each channel, on widths around the
  // 16- and 64-pixel groups; the summary from the expected inks. Pixels
  // with little ink, so that the largest ink and each plane's bits depend
  // on single pixels.
  for (const size_t n : {0, 1, 15, 16, 17, 47, 63, 64, 65, 100, 128, 130, 1324}) {
    uint32_t state = uint32_t(n) * 2654435761u + 7;
    std::vector<uint8_t> bgr(n * 3);
    for (auto& b : bgr) {
      state = state * 1664525u + 1013904223u;
      b = uint8_t(255 - ((state >> 24) % 23 == 0 ? state >> 16 & 0x3F : 0));
    }
    // Attribute bytes with a single bit each, so that the marks depend on
    // single pixels too.
    std::vector<uint8_t> attr(n);
    for (auto& a : attr) {
      state = state * 1664525u + 1013904223u;
      a = (state >> 24) % 29 == 0 ? uint8_t(1u << (state >> 8 & 7)) : 0;
    }
    std::array<std::vector<uint8_t>, 3> want;
    InkSummary wantSum;
    for (int k = 0; k < 3; ++k) want[size_t(k)].resize(n);
    for (size_t x = 0; x < n; ++x) {
      for (size_t k = 0; k < 3; ++k) want[k][x] = uint8_t(255 - bgr[x * 3 + k]);
      wantSum.Add(want[0][x], want[1][x], want[2][x]);
      wantSum.marks |= attr[x];
    }
    for (int path = 0; path <= 2; ++path) {
      std::array<std::vector<uint8_t>, 3> got;
      for (auto& g : got) g.assign(n, 0xAA);
      InkSummary sum, marked;
      SplitInks(bgr.data(), got[0].data(), got[1].data(), got[2].data(), n, sum, path);
      EXPECT_EQ(got, want) << n << " path " << path;
      EXPECT_EQ((std::array<int, 5>{sum.anyY, sum.anyM, sum.anyC, sum.most, sum.marks}),
                (std::array<int, 5>{wantSum.anyY, wantSum.anyM, wantSum.anyC, wantSum.most, 0}))
          << n << " path " << path;
      SplitInks(bgr.data(), got[0].data(), got[1].data(), got[2].data(), n, marked, path, attr.data());
      EXPECT_EQ(got, want) << n << " path " << path;
      EXPECT_EQ((std::array<int, 5>{marked.anyY, marked.anyM, marked.anyC, marked.most, marked.marks}),
                (std::array<int, 5>{wantSum.anyY, wantSum.anyM, wantSum.anyC, wantSum.most, wantSum.marks}))
          << n << " path " << path;
    }
  }
}

// The edge rule on a K-only figure pixel at (x, y) with neighbours.
struct EdgeCase {
  const char* name;
  uint32_t x, y;
  std::vector<std::pair<std::pair<uint32_t, uint32_t>, Rgb>> backgrounds;  // 0xF0 pixels
  Seven want;
};

TEST(StripSeparationTest, EdgeRule) {
  const EdgeCase cases[] = {
      {"white three to the left", 7, 7, {{{4, 7}, {255, 255, 255}}}, {0, 0, 0, 255, 0, 0, 0}},
      {"grey three to the left", 7, 7, {{{4, 7}, {128, 128, 128}}}, {127, 127, 127, 128, 0, 0, 0}},
      {"light colour above", 7, 7, {{{7, 5}, {240, 236, 250}}}, {5, 19, 15, 255, 0, 0, 0}},
      {"left at six wins over up at one", 7, 7, {{{1, 7}, {128, 128, 128}}, {{7, 6}, {255, 255, 255}}}, {127, 127, 127, 128, 0, 0, 0}},
      {"seven away is too far", 7, 7, {{{0, 7}, {100, 100, 100}}}, {0, 0, 0, 255, 0, 0, 0}},
      // On strip row 2 the upward direction leaves the strip at distance 3,
      // which ends the left direction before distance 4.
      {"direction ends at the strip edge", 7, 2, {{{3, 2}, {100, 100, 100}}}, {0, 0, 0, 255, 0, 0, 0}},
  };
  for (const EdgeCase& c : cases) {
    PageHarness h(15, 15);
    PageFixture f(15, 15);
    f.Object(0, 0, 15, 15, vtest::kFigureConvert);
    for (auto& [pos, colour] : c.backgrounds) {
      f.Set(pos.first, pos.second, colour);
      f.Mark(pos.first, pos.second, 0xF0);
    }
    Planes p = Separate(h, f);
    EXPECT_EQ(At(p, 15, c.x, c.y), c.want) << c.name;
  }
}

TEST(StripSeparationTest, EdgeRuleSeesOnlyItsOwnStrip) {
  // Grey background on page row 4: row 3 finds it below, row 5 is the first
  // row of the second strip and finds nothing upwards.
  PageHarness h(15, 12);
  PageFixture f(15, 12);
  f.Object(0, 0, 15, 12, vtest::kFigureConvert);
  f.Set(7, 4, {128, 128, 128});
  f.Mark(7, 4, 0xF0);
  h.StartJob();
  ASSERT_EQ(h.StartPage(), 1);
  ASSERT_EQ(h.Strip(f, 0, 5), 1);
  ASSERT_EQ(h.Strip(f, 5, 7), 1);
  EXPECT_EQ(h.At(kPlaneBlack, 7, 3), 128);
  EXPECT_EQ(h.At(kPlaneCyan, 7, 3), 127);
  EXPECT_EQ(h.At(kPlaneBlack, 7, 5), 255);  // pure K: nothing found
  EXPECT_EQ(h.At(kPlaneCyan, 7, 5), 0);
}

// The edge rule probe by probe: left, up, right, down, each up to 6 away,
// every direction ending where any of them leaves the strip.
std::array<int, 4> EdgeRuleByProbes(PageFixture& f, uint32_t x, uint32_t y) {
  const long cols = f.Width(), rows = f.Lines();
  static constexpr int kDx[4] = {-1, 0, 1, 0}, kDy[4] = {0, -1, 0, 1};
  for (int dir = 0; dir < 4; ++dir)
    for (long d = 1; d <= 6; ++d) {
      const long nx = long(x) + kDx[dir] * d, ny = long(y) + kDy[dir] * d;
      if (nx >= 0 && nx < cols && ny >= 0 && ny < rows && (f.AttributeAt(uint32_t(nx), uint32_t(ny)) >> 4) == 0xF) {
        const uint8_t* p = f.Pixels(uint32_t(ny)) + size_t(nx) * 3;
        return {255 - p[0], 255 - p[1], 255 - p[2], (p[0] >= 236 && p[1] >= 236 && p[2] >= 236) ? 255 : 128};
      }
      if (long(x) - d < 0 || long(y) - d < 0 || long(x) + d >= cols || long(y) + d >= rows) break;
    }
  return {0, 0, 0, 255};
}

TEST(StripSeparationTest, EdgeRuleMatchesProbing) {
  // Dense: sparse background pixels of random colours in a black figure.
  // Sparse: black figure pixels scattered over a white page, so that a
  // row's marked pixels lie apart, at its first and last columns too.
  // Sizes below and above the rule's reach, widths of whole and partial
  // 16-pixel groups.
  struct Size {
    uint32_t w, lines;
  };
  for (const bool dense : {true, false})
    for (const Size size : {Size{5, 4}, Size{13, 9}, Size{40, 31}, Size{48, 14}, Size{71, 17}}) {
      const uint32_t w = size.w, lines = size.lines;
      PageHarness h{uint16_t(w), uint16_t(lines)};
      PageFixture f(w, lines);
      if (dense) f.Object(0, 0, w, lines, vtest::kFigureConvert);
      uint32_t state = w * 7919u + lines;
      for (uint32_t y = 0; y < lines; ++y)
        for (uint32_t x = 0; x < w; ++x) {
          state = state * 1664525u + 1013904223u;
          if ((state >> 24) % 9 != 0 && (dense || (x != 0 && x != w - 1))) continue;
          const uint8_t v = uint8_t(state >> 8);
          if (dense) {
            f.Set(x, y, {v, uint8_t(v | 0xEC), uint8_t(state >> 16)});
            f.Mark(x, y, (state >> 20) & 1 ? 0xF0 : 0xF4);
          } else {
            // Some are not black at the levels of 0: not patched.
            f.Set(x, y, v % 5 ? Rgb{0, 0, 0} : Rgb{uint8_t(v & 15), uint8_t(v >> 4 & 15), 1});
            f.Mark(x, y, vtest::kFigureConvert);
          }
        }
      Planes p = Separate(h, f);
      for (uint32_t y = 0; y < lines; ++y)
        for (uint32_t x = 0; x < w; ++x) {
          const Seven got = At(p, w, x, y);
          const std::array<int, 4> ink{got[0], got[1], got[2], got[3]};
          const Rgb c = f.Get(x, y);
          if ((f.AttributeAt(x, y) >> 4) == 0xF || c.r || c.g || c.b) {
            EXPECT_EQ(ink, (std::array<int, 4>{255 - c.b, 255 - c.g, 255 - c.r, 0})) << w << "x" << lines << " at " << x << "," << y;
            continue;
          }
          EXPECT_EQ(ink, EdgeRuleByProbes(f, x, y)) << w << "x" << lines << " at " << x << "," << y;
        }
    }
}

TEST(StripSeparationTest, WidePathsMatchThePlainLoops) {
  // Photo pages with glyphs of black text: holes of background in them,
  // glyph pixels that are not black or carry other attributes, under black
  // and no-black areas and levels; every plane and flag as the plain loops
  // make them.
  struct Case {
    const char* name;
    uint16_t w, lines;
    Rect16 blackArea;
    Rect16 noBlack;  // off when its width is 0
    SHORT level;
    bool white = false;  // a white page: rows whose ink the patches take away
  };
  const Case cases[] = {
      {"whole page", 333, 40, {0, 0, 0x7FFF, 0x7FFF}, {}, 0},
      {"levels", 200, 37, {0, 0, 0x7FFF, 0x7FFF}, {}, 25},
      {"black area's columns", 333, 30, {0, 70, 0x7FFF, 150}, {}, 25},
      {"black area's rows", 140, 33, {5, 0, 20, 0x7FFF}, {}, 25},
      {"no-black area", 333, 30, {0, 0, 0x7FFF, 0x7FFF}, {8, 90, 12, 100}, 25},
      // Rows that end in a part group of columns, or hold nothing else.
      {"part group", 100, 30, {0, 0, 0x7FFF, 0x7FFF}, {}, 25},
      {"part group only", 45, 24, {0, 0, 0x7FFF, 0x7FFF}, {}, 25},
      {"no-black area in the part group", 200, 30, {0, 0, 0x7FFF, 0x7FFF}, {8, 150, 12, 49}, 25},
      {"black area ending in a group", 200, 30, {0, 20, 0x7FFF, 100}, {}, 25},
      {"white page", 333, 30, {0, 0, 0x7FFF, 0x7FFF}, {}, 25, true},
      {"white page, part group", 100, 30, {0, 0, 0x7FFF, 0x7FFF}, {}, 25, true},
      {"white page, part group only", 45, 24, {0, 0, 0x7FFF, 0x7FFF}, {}, 25, true},
  };
  for (const Case& c : cases) {
    PageFixture f(c.w, c.lines);
    if (c.white)
      f.Fill({255, 255, 255});
    else
      f.Photo(c.w);
    uint32_t state = c.w * 31u + c.lines;
    auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 8; };
    for (uint32_t gy = 1; gy + 4 < c.lines; gy += 12)
      for (uint32_t gx = next() % 9; gx + 4 < c.w; gx += 10 + next() % 20) {
        const uint32_t gw = 3 + next() % 24, gh = 4 + next() % 12;
        f.Object(gx, gy, gx + gw, gy + gh, vtest::kTextConvert,
                 {uint8_t(next() % uint32_t(c.level + 1)), uint8_t(next() % uint32_t(c.level + 1)), 0});
        for (int k = 0; k < 3; ++k) {
          const uint32_t x = gx + next() % gw, y = gy + next() % gh;
          const uint8_t kinds[] = {0xF0, 0xF4, 0x44 | 0x04 | 0x80, 0xE1};
          f.Mark(x, y, kinds[next() % 4]);
          if (next() % 2) f.Set(x, y, {uint8_t(next()), 250, uint8_t(next())});
        }
      }
    Planes planes[2];
    DWORD used[2][7];
    SHORT colourRows[2][2];
    for (const bool plain : {false, true}) {
      PageHarness h(c.w, c.lines);
      h.page.Settings.BlackArea = c.blackArea;
      h.page.Settings.BlackLevel[0] = h.page.Settings.BlackLevel[1] = h.page.Settings.BlackLevel[2] = c.level;
      if (c.noBlack.Width) {
        h.page.Settings.NoBlackAreaOn[1] = 1;
        h.page.Settings.NoBlackArea[1] = c.noBlack;
      }
      testhooks::PlainSeparation() = plain;
      planes[plain] = Separate(h, f);
      testhooks::PlainSeparation() = false;
      std::copy(h.Job().PlaneUsed, h.Job().PlaneUsed + 7, used[plain]);
      colourRows[plain][0] = h.Job().FirstColourRow;
      colourRows[plain][1] = h.Job().LastColourRow;
    }
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(planes[0][i], planes[1][i]) << c.name << " plane " << i;
      EXPECT_EQ(used[0][i], used[1][i]) << c.name << " plane " << i;
    }
    EXPECT_EQ(colourRows[0][0], colourRows[1][0]) << c.name;
    EXPECT_EQ(colourRows[0][1], colourRows[1][1]) << c.name;
    EXPECT_NE(planes[0][kPlaneBlack], std::vector<uint8_t>(planes[0][kPlaneBlack].size(), 0)) << c.name;
  }
}

TEST(StripSeparationTest, SettingsAndRibbonsChooseTheBlack) {
  struct Case {
    const char* name;
    SHORT ribbon;
    BYTE ribbonMode;
    WORD sides;
    SHORT useBlack, kOnly, cmyAndK, cmy;
    Seven want;
  };
  const Case cases[] = {
      {"K only", 0, 0, 1, 1, 1, 0, 0, {0, 0, 0, 255, 0, 0, 0}},
      {"rich black", 0, 0, 1, 1, 0, 1, 0, {255, 255, 255, 255, 0, 0, 0}},
      {"CMY black", 0, 0, 1, 1, 0, 0, 1, {255, 255, 255, 0, 0, 0, 0}},
      {"no black ribbon", 0, 0, 1, 0, 1, 1, 0, {255, 255, 255, 0, 0, 0, 0}},
      {"nothing chosen", 0, 0, 1, 1, 0, 0, 0, {255, 255, 255, 0, 0, 0, 0}},
      {"ribbon 24 keeps start values", 24, 0, 1, 1, 1, 0, 0, {255, 255, 255, 0, 0, 0, 0}},
      {"split ribbon, two sides: composite", 0, 1, 2, 1, 1, 0, 0, {255, 255, 255, 0, 0, 0, 0}},
      {"split ribbon 1, two sides: K only", 1, 1, 2, 1, 1, 0, 0, {0, 0, 0, 255, 0, 0, 0}},
      {"split ribbon, one side: K only", 0, 1, 1, 1, 1, 0, 0, {0, 0, 0, 255, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    PageHarness h(15, 15);
    h.doc.Ribbon = c.ribbon;
    h.doc.RibbonMode = c.ribbonMode;
    h.doc.Sides = c.sides;
    SideSettings& s = h.page.Settings;
    s.UseBlackRibbon = c.useBlack;
    s.BlackKOnly = c.kOnly;
    s.BlackCmyAndK = c.cmyAndK;
    s.BlackCmy = c.cmy;
    PageFixture f(15, 15);
    f.Object(0, 0, 15, 15, vtest::kFigureConvert);
    Planes p = Separate(h, f);
    EXPECT_EQ(At(p, 15, 7, 7), c.want) << c.name;
  }
}

TEST(StripSeparationTest, AreaGeometry) {
  const Rect16 area{100, 50, 200, 300};
  PageArea a = PlaceArea(area, 1, 1324, 2112, false);
  EXPECT_FALSE(a.ContainsExclusive(1812, 100));
  EXPECT_TRUE(a.ContainsExclusive(1813, 51));
  EXPECT_TRUE(a.ContainsExclusive(2011, 349));
  EXPECT_FALSE(a.ContainsExclusive(2012, 200));
  EXPECT_FALSE(a.ContainsExclusive(1900, 50));
  EXPECT_FALSE(a.ContainsExclusive(1900, 350));
  PageArea r = PlaceArea(area, 1, 1324, 2112, true);
  EXPECT_TRUE(r.ContainsExclusive(101, 975));
  EXPECT_TRUE(r.ContainsExclusive(299, 1273));
  EXPECT_FALSE(r.ContainsExclusive(100, 1000));
  EXPECT_FALSE(r.ContainsExclusive(300, 1000));
  EXPECT_FALSE(r.ContainsExclusive(200, 974));
  EXPECT_FALSE(r.ContainsExclusive(200, 1274));
  for (bool rotate : {false, true}) {
    PageArea whole = PlaceArea({0, 0, 2112, 1324}, 1, 1324, 2112, rotate);
    EXPECT_TRUE(whole.ContainsInclusive(0, 0));
    EXPECT_TRUE(whole.ContainsInclusive(2111, 1323));
  }
  // At 1200 dpi the rows scale, the columns do not.
  PageArea hi = PlaceArea(area, 2, 1324, 4224, false);
  EXPECT_EQ(hi.rowStart, 4224 - 400 - 200);
  EXPECT_EQ(hi.rowLength, 400);
  EXPECT_EQ(hi.colStart, 50);
  EXPECT_EQ(hi.colLength, 300);
}

TEST(StripSeparationTest, BlackAndNoBlackAreasOnThePage) {
  // Page 20 x 30; a no-black area {left 5, top 4, width 10, height 6} covers
  // rows 15..25 and columns 4..10 (bounds excluded inside).
  for (bool rotate : {false, true}) {
    PageHarness h(20, 30);
    h.page.Rotate180 = rotate;
    h.page.Settings.NoBlackAreaOn[1] = 1;
    h.page.Settings.NoBlackArea[1] = {5, 4, 10, 6};
    h.page.Settings.BlackArea = {0, 0, 30, 15};  // rows 0..30, columns 0..15
    PageFixture f(20, 30);
    f.Object(0, 0, 20, 30, vtest::kFigureConvert);
    Planes p = Separate(h, f);
    const PageArea nb = PlaceArea(h.page.Settings.NoBlackArea[1], 1, 20, 30, rotate);
    const PageArea ba = PlaceArea(h.page.Settings.BlackArea, 1, 20, 30, rotate);
    for (uint32_t y = 0; y < 30; ++y)
      for (uint32_t x = 0; x < 20; ++x) {
        const bool converted = ba.ContainsInclusive(int(y), int(x)) && !nb.ContainsExclusive(int(y), int(x));
        const Seven want = converted ? Seven{0, 0, 0, 255, 0, 0, 0} : Seven{255, 255, 255, 0, 0, 0, 0};
        ASSERT_EQ(At(p, 20, x, y), want) << rotate << " " << x << "," << y;
      }
  }
}

TEST(StripSeparationTest, ColourRowsSpanAtMost950Rows) {
  PageHarness h(4, 1300);
  PageFixture f(4, 1300);
  f.Rect(0, 100, 4, 1201, {255, 235, 255});  // magenta 20
  Separate(h, f);
  EXPECT_EQ(h.Job().FirstColourRow, 100);
  EXPECT_EQ(h.Job().LastColourRow, 1049);
  // Below 20 is not colour.
  PageHarness weak(4, 10);
  PageFixture g(4, 10, {255, 236, 255});
  Separate(weak, g);
  EXPECT_EQ(weak.Job().FirstColourRow, -1);
  EXPECT_EQ(weak.Job().PlaneUsed[kPlaneMagenta], 1u);
}

TEST(StripSeparationTest, Black2StaysEmptyAndFlagsFollowInk) {
  PageHarness h(8, 6);
  PageFixture f(8, 6);
  f.Rect(0, 0, 8, 3, {255, 255, 0});  // yellow
  f.Object(2, 4, 6, 6, vtest::kFigureConvert);
  Planes p = Separate(h, f);
  EXPECT_EQ(p[kPlaneBlack2], std::vector<uint8_t>(48, 0));
  const DWORD want[7] = {1, 0, 0, 1, 0, 0, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(h.Job().PlaneUsed[i], want[i]) << i;
  EXPECT_EQ(h.Job().PageHasInk, 1u);
  EXPECT_EQ(h.Job().PlaneRowsWritten, 6u);
}

// Special panels through layer settings: a full-page I layer of value 200
// and the magnetic stripe protected.
class PanelSeparationTest : public ::testing::Test {
 protected:
  static void FullLayer(SideSettings& s, int slot, BYTE value) {
    s.UseWatermark = 1;
    s.Layers[slot].Coverage = 1;
    s.Layers[slot].Value = value;
  }
  // A page of 1324 x rows with a mask in columns 0..599 of the I layer
  // (a bitmap layer) and the stripe (columns 118..415) protected.
  void HalfLayer(PageHarness& h, int slot, BYTE value) {
    SideSettings& s = h.page.Settings;
    s.UseWatermark = 1;
    LayerRecord& l = s.Layers[slot];
    l.Coverage = 2;
    l.Color = 1;
    l.Value = value;
    std::vector<uint32_t> pixels(1324 * 8);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 1324 < 600 ? 0u : 0xFFFFFFu;
    auto path = dir_.path() / "layer.bmp";
    ASSERT_TRUE(vtest::WriteBmp(path, 1324, 8, pixels));
    plat::CopyBounded(l.BitmapPath, plat::Utf8ToUtf16(path.string()));
  }
  plat::TempFolderGuard dir_{"fm2-strip-"};
};

TEST_F(PanelSeparationTest, Ribbon7IntervalClearsColourEvenOnProtectedPixels) {
  PageHarness h(1324, 8);
  h.doc.Ribbon = 7;
  HalfLayer(h, 1, 200);
  h.page.Settings.ProtectMode = 1;  // stripe in columns 118..415
  PageFixture f(1324, 8, {10, 20, 30});
  Planes p = Separate(h, f);
  EXPECT_EQ(At(p, 1324, 50, 3), (Seven{0, 0, 0, 0, 0, 200, 0}));
  EXPECT_EQ(At(p, 1324, 200, 3), (Seven{0, 0, 0, 0, 0, 200, 0}));   // protected too
  EXPECT_EQ(At(p, 1324, 700, 3), (Seven{225, 235, 245, 0, 0, 0, 0}));
}

TEST_F(PanelSeparationTest, Ribbon28IntervalClearsSilver) {
  PageHarness h(1324, 8);
  h.doc.Ribbon = 28;
  HalfLayer(h, 1, 200);
  h.page.Settings.Layers[2].Coverage = 1;
  h.page.Settings.Layers[2].Value = 90;
  h.page.Settings.ProtectMode = 1;
  PageFixture f(1324, 8, {10, 20, 30});
  Planes p = Separate(h, f);
  EXPECT_EQ(At(p, 1324, 50, 3), (Seven{0, 0, 0, 0, 0, 0, 200}));
  EXPECT_EQ(At(p, 1324, 700, 3), (Seven{225, 235, 245, 0, 0, 90, 0}));
  EXPECT_EQ(At(p, 1324, 800, 3)[5], 90);
  for (int i : {5, 6}) EXPECT_EQ(h.Job().PlaneUsed[i], 1u);
}

TEST_F(PanelSeparationTest, OtherRibbonsClearEverythingOnProtectedPixels) {
  PageHarness h(1324, 4);
  h.doc.Ribbon = 5;
  FullLayer(h.page.Settings, 0, 77);
  h.page.Settings.ProtectMode = 1;
  PageFixture f(1324, 4, {10, 20, 30});
  f.Object(100, 0, 130, 4, vtest::kFigureConvert);
  Planes p = Separate(h, f);
  EXPECT_EQ(At(p, 1324, 120, 1), (Seven{0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(At(p, 1324, 500, 1), (Seven{225, 235, 245, 0, 0, 77, 0}));
}

TEST_F(PanelSeparationTest, BlackOnlyPage) {
  PageHarness h(1324, 6);
  h.doc.Ribbon = 28;
  SideSettings& s = h.page.Settings;
  s.BlackMode = 1;
  s.HalftoneMethod = 2;  // threshold: 100 and below prints
  HalfLayer(h, 1, 200);
  s.Layers[2].Coverage = 1;
  s.Layers[2].Value = 90;
  s.ProtectMode = 1;
  h.page.StripStride = 1324;
  std::vector<uint8_t> grey(1324 * 6, 255), attributes(1324 * 6, 0x55);
  for (size_t x = 0; x < 1324; x += 2) grey[x] = 0;  // row 0: every other pixel dark
  h.StartJob();
  ASSERT_EQ(h.StartPage(), 1);
  ASSERT_EQ(ZOutputStrip(grey.data(), 0, 6, attributes.data(), 0), 1);
  for (int i : {0, 1, 2, 4}) EXPECT_TRUE(h.Plane(i).empty()) << i;
  const auto k = h.Plane(kPlaneBlack), s1 = h.Plane(kPlanePanel1), s2 = h.Plane(kPlanePanel2);
  ASSERT_EQ(k.size(), 1324u * 6);
  EXPECT_EQ(k[700], 255);   // printed
  EXPECT_EQ(k[701], 0);     // light
  EXPECT_EQ(k[200], 0);     // protected
  EXPECT_EQ(k[50], 0);      // under the I mask
  EXPECT_EQ(k[1324 + 700], 0);
  EXPECT_EQ(s1[50], 90);    // S keeps its value under I on a black-only page
  EXPECT_EQ(s2[50], 200);
  EXPECT_EQ(s1[200], 0);    // protected
  for (int i : {3, 5, 6}) EXPECT_EQ(h.Job().PlaneUsed[i], 1u);
  EXPECT_EQ(h.Job().FirstColourRow, -1);
}

TEST(StripSeparationTest, BlackOnlyPageWithPanelDataAloneIsBlank) {
  PageHarness h(16, 2);
  h.doc.Ribbon = 5;
  SideSettings& s = h.page.Settings;
  s.BlackMode = 1;
  s.HalftoneMethod = 2;
  s.UseWatermark = 1;
  s.Layers[0].Coverage = 1;
  s.Layers[0].Value = 50;
  std::vector<uint8_t> grey(32, 255), attributes(32, 0);
  h.StartJob();
  ASSERT_EQ(h.StartPage(), 1);
  ASSERT_EQ(ZOutputStrip(grey.data(), 0, 2, attributes.data(), 0), 1);
  EXPECT_EQ(h.Job().PageHasInk, 0u);
  EXPECT_EQ(h.Job().PlaneUsed[5], 0u);
  EXPECT_EQ(h.Plane(kPlanePanel1), std::vector<uint8_t>(32, 50));
}

TEST(StripSeparationTest, ProtectedStripeAt1200Dpi) {
  // The chip area (raster rows 246..552, columns 579..861) lands on page
  // rows 492..1105 at 1200 dpi.
  PageHarness h(1324, 4224);
  h.doc.Resolution = 1200;
  h.page.Settings.ProtectMode = 1;
  h.page.Settings.ProtectArea = 1;
  PageFixture f(1324, 4224, {0, 0, 0});
  Planes p = Separate(h, f);
  for (uint32_t y : {0u, 491u, 492u, 1105u, 1106u, 4223u})
    for (uint32_t x : {578u, 579u, 861u, 862u}) {
      const bool inside = y >= 492 && y <= 1105 && x >= 579 && x <= 861;
      EXPECT_EQ(At(p, 1324, x, y)[0], inside ? 0 : 255) << x << "," << y;
    }
}

TEST(StripSeparationTest, StatesAndEmptyStrips) {
  PageHarness h(4, 4);
  PageFixture f(4, 4);
  h.StartJob();
  ASSERT_EQ(h.StartPage(), 1);
  EXPECT_EQ(ZOutputStrip(f.Pixels(), 0, 0, f.Attributes(), 0), 1);
  EXPECT_EQ(h.Job().JobState, kStripsArriving);
  EXPECT_EQ(h.Job().PlaneRowsWritten, 0u);
  EXPECT_TRUE(h.Plane(0).empty());
  ZEndPage(1);
  EXPECT_EQ(h.Strip(f), 0);
  EXPECT_EQ(ZGetLastError(), 1);
}

TEST(StripSeparationTest, StripAfterFailedStartPageWritesNothing) {
  PageHarness h(4, 4);
  PageFixture f(4, 4, {0, 0, 0});
  h.StartJob();
  testhooks::ThreadFaults().PlaneCreateFailAt = 3;
  EXPECT_EQ(h.StartPage(), 0);
  testhooks::ThreadFaults().PlaneCreateFailAt = 0;
  EXPECT_EQ(ZGetLastError(), 2);
  EXPECT_EQ(h.Strip(f), 0);
  EXPECT_EQ(ZGetLastError(), 2);
  EXPECT_EQ(h.Job().JobState, kPageOpen);
  EXPECT_EQ(h.Job().PageHasInk, 0u);
}

// Plane files that stop taking rows (a full disk; here a file-size limit)
// fail the strip: the rows lost would print as blank; the file and the
// reason are kept for the caller. The next page starts afresh.
TEST(StripSeparationTest, StripWhosePlaneRowsCannotBeWrittenFails) {
  PageHarness h(64, 256);
  PageFixture f(64, 256, {10, 20, 30});
  h.StartJob();
  ASSERT_EQ(h.StartPage(), 1);
  {
    testsupport::FileSizeLimit full(4096);
    ASSERT_TRUE(full.ok());
    plat::ClearFileProblem();
    EXPECT_EQ(ZOutputStrip(f.Pixels(), 0, 256, f.Attributes(), 0), 0);
    EXPECT_EQ(ZGetLastError(), 2);
    // The thread's file problem names the first plane file and the reason.
    const std::string problem = plat::FileProblem();
    EXPECT_TRUE(problem.starts_with("cannot write " + h.Job().TempFileBase) &&
                problem.ends_with(".tmp: File too large"))
        << problem;
  }
  ZEndPage(0);
  ASSERT_EQ(h.StartPage(), 1);
  EXPECT_EQ(ZOutputStrip(f.Pixels(), 0, 256, f.Attributes(), 0), 1);
  ZEndPage(1);
}

TEST(StripSeparationTest, RgbToCmykRemovesGrey) {
  BYTE c, m, y, k = 9;
  RgbToCmyk(255, 128, 0, &c, &m, &y, &k);
  // inks 0, 0.498, 1; grey 0: unchanged.
  EXPECT_EQ(c, 0);
  EXPECT_EQ(m, 127);
  EXPECT_EQ(y, 255);
  EXPECT_EQ(k, 0);
  RgbToCmyk(100, 100, 100, &c, &m, &y, &k);  // all equal: grey 0
  EXPECT_EQ(c, 155);
  RgbToCmyk(200, 100, 100, &c, &m, &y, &k);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(m, 128);
}

}  // namespace
