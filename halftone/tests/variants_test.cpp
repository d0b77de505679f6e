/*
 * Checks the three-channel halftoners against a per-pixel rule built from the three 16 x 16
 * resource screens. Also covers their behaviour when resources are missing or allocations fail,
 * plus the supercell, push, level and constant-answer routines. Screens loads the screens through
 * LoadResourceScreen, so the expectations use the same data the halftoners read. Rule states the
 * threshold: paper where p is 255 or the cell exceeds 255 - p. The failure test swaps the resource
 * module and caps allocations through the test hooks, and resets both to their defaults before it
 * ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "halftone/alloc.h"
#include "halftone/screens.h"
#include "halftone/resmodule.h"
#include "halftone/tests/test_util.h"
#include "platform/resources.h"

using httest::RandomPlane;

namespace {

struct Screens {
  std::vector<uint8_t> t[3];
  Screens() {
    for (int k = 0; k < 3; ++k) {
      uint8_t* m = nullptr;
      int32_t w, h, lvl;
      EXPECT_EQ(LoadResourceScreen(nullptr, k, 0, &m, 0, &w, &h, &lvl), 1);
      t[k].assign(m, m + 256);
      std::free(m);
    }
  }
  // Tiles each screen by wrapping row and column mod 16. Example: At(0, 17, 33) reads t[0][1 * 16
  // + 1].
  uint8_t At(int k, uint32_t row, uint32_t col) const { return t[k][(row % 16) * 16 + col % 16]; }
};

// Example: p = 10 needs a cell above 245; p = 255 is always paper; p = 0 needs a cell above 255,
// so it is always ink.
uint8_t Rule(uint8_t p, uint8_t t) { return p == 255 || t > 255 - p ? 0xFF : 0x00; }

}  // namespace

TEST(HalftoneRgbScreens, TurnedResultFollowsTheRule) {
  const Screens s;
  const uint32_t rows = 21, width = 19;
  const auto src = RandomPlane(rows * width * 3, 12);
  std::vector<uint8_t> dst(src.size(), 0x33);
  ASSERT_EQ(HalftoneRgbScreens(nullptr, 0, src.data(), dst.data(), rows, width, 0), 1);
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int k = 0; k < 3; ++k) {
        const uint32_t sx = width - 1 - x, sy = rows - 1 - y;
        // The result comes out turned by 180 degrees: output (x, y) is the source pixel (width - 1
        // - x, rows - 1 - y), screened at that source position. Example: with 19 x 21, output (0,
        // 0) takes source (18, 20) and cell At(k, 20, 18), which is row 4, column 2.
        ASSERT_EQ(dst[(y * width + x) * 3 + k], Rule(src[(sy * width + sx) * 3 + k], s.At(k, sy, sx)));
      }
}

TEST(HalftoneRgbScreens, WorkedCases) {
  std::vector<uint8_t> px = {10, 128, 250}, out(3, 0x33);
  ASSERT_EQ(HalftoneRgbScreens(nullptr, 0, px.data(), out.data(), 1, 1, 0), 1);
  // The first cells of the channel screens are 2, 1 and 195. So 10 needs more than 245 and gets
  // ink; 128 needs more than 127 and gets ink; 250 needs more than 5 and gets paper.
  EXPECT_EQ(out, (std::vector<uint8_t>{0x00, 0x00, 0xFF}));
  for (uint8_t v : {0, 255}) {
    std::vector<uint8_t> flat(5 * 4 * 3, v), o(flat.size(), 0x33);
    HalftoneRgbScreens(nullptr, 0, flat.data(), o.data(), 4, 5, 0);
    // Flat 0 and flat 255 ignore the cells, and turning a flat plane changes nothing.
    EXPECT_EQ(o, std::vector<uint8_t>(flat.size(), v));
  }
  // Left half white, right half black comes out mirrored.
  const uint32_t w = 8, rows = 3;
  std::vector<uint8_t> half(w * rows * 3), o(half.size());
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) half[(y * w + x) * 3 + k] = x < w / 2 ? 255 : 0;
  HalftoneRgbScreens(nullptr, 0, half.data(), o.data(), rows, w, 0);
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < w; ++x) EXPECT_EQ(o[(y * w + x) * 3], x < w / 2 ? 0x00 : 0xFF);
}

TEST(HalftoneRgbRotated, TurnedFrame) {
  const Screens s;
  const uint32_t rows = 18, width = 23;
  const auto src = RandomPlane(rows * width * 3, 13);
  std::vector<uint8_t> dst(src.size(), 0x33);
  ASSERT_EQ(HalftoneRgbRotated(nullptr, 0, src.data(), dst.data(), rows, width), 1);
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(dst[(y * width + x) * 3 + k], Rule(src[(y * width + x) * 3 + k], s.At(k, width - 1 - x, y)));
}

TEST(RgbHalftoners, FailuresLeaveTheDestination) {
  const auto src = RandomPlane(6 * 5 * 3, 2);
  const RESOURCE_TABLE empty = {RESOURCE_TABLE_MAGIC, nullptr, 0};
  ht::testhooks::SetResourceModule(plat::ResourceModuleOf(&empty), true);
  std::vector<uint8_t> dst(src.size(), 0x33);
  // An empty table makes both halftoners fail before they write anything.
  EXPECT_EQ(HalftoneRgbScreens(nullptr, 0, src.data(), dst.data(), 5, 6, 0), 0);
  EXPECT_EQ(HalftoneRgbRotated(nullptr, 0, src.data(), dst.data(), 5, 6), 0);
  ht::testhooks::SetResourceModule(nullptr, false);
  // Each allocation in turn fails.
  // Screens: three resource screens, the result, the turned result.
  // Rotated: three screens, the turned source, the result, the turned back.
  for (int64_t limit = 0; limit < 6; ++limit) {
    ht::testhooks::SetAllocationLimit(limit);
    EXPECT_EQ(HalftoneRgbScreens(nullptr, 0, src.data(), dst.data(), 5, 6, 0), limit < 5 ? 0 : 1) << limit;
    // The limit is set again before each call, so each call is measured from the same setting.
    ht::testhooks::SetAllocationLimit(limit);
    EXPECT_EQ(HalftoneRgbRotated(nullptr, 0, src.data(), dst.data(), 5, 6), 0) << limit;
    ht::testhooks::SetAllocationLimit(limit);
    std::vector<uint8_t> plane(30, 0x33);
    EXPECT_EQ(SupercellHalftone(nullptr, 0, src.data(), plane.data(), 5, 6), limit == 0 ? 0 : 1);
    if (limit == 0) {
      EXPECT_EQ(plane, std::vector<uint8_t>(30, 0x33));
    }
    ht::testhooks::SetAllocationLimit(-1);
    // Below 5 both calls failed, so dst must still hold 0x33; at 5 Screens has written it.
    if (limit < 5) {
      EXPECT_EQ(dst, std::vector<uint8_t>(src.size(), 0x33));
    }
  }
}

TEST(SkeletonHalftoners, LeaveTheDestination) {
  const auto src = RandomPlane(40, 3);
  std::vector<uint8_t> dst(40, 0x33);
  EXPECT_EQ(ThresholdScreenSkeleton(nullptr, 0, src.data(), dst.data(), 5, 8), 1);
  EXPECT_EQ(SupercellHalftoneAt(nullptr, nullptr, 0, 5, 6, 0, (uint64_t(2) << 32) | 3, -4, 2, 2, 4, src.data(),
                                dst.data(), 5, 8),
            1);
  EXPECT_EQ(dst, std::vector<uint8_t>(40, 0x33));
  EXPECT_EQ(NoOpZeroWithPointer(nullptr, 1, 2, nullptr), 0);
  EXPECT_EQ(NoOpTrue(nullptr, 1, 2, 3), TRUE);
  EXPECT_EQ(NoOpZero(nullptr, 1, 2), 0);
}

TEST(LevelValue, Values) {
  // Level a of b gives 255 * a / b, with a at or above b giving 255 and a at or below 0 giving 0.
  // Example: 1 of 19 is 13.42. A count of 0 with a = 1 also gives 255.
  EXPECT_EQ(LevelValue(nullptr, 19, 19), 255.0);
  EXPECT_EQ(LevelValue(nullptr, 20, 19), 255.0);
  EXPECT_EQ(LevelValue(nullptr, 0, 19), 0.0);
  EXPECT_EQ(LevelValue(nullptr, 1, 19), 255.0 / 19);
  EXPECT_EQ(LevelValue(nullptr, 1, 0), 255.0);
  EXPECT_EQ(LevelValue(nullptr, 0, 0), 0.0);
  EXPECT_EQ(LevelValue(nullptr, -3, -2), 0.0);
}

TEST(SupercellHalftone, DecidesEveryPosition) {
  const uint32_t rows = 37, width = 29;
  for (int32_t channel = 0; channel < 3; ++channel) {
    SCOPED_TRACE(channel);
    const auto src = RandomPlane(rows * width, 20 + channel);
    std::vector<uint8_t> dst(rows * width, 0x33);
    ASSERT_EQ(SupercellHalftone(nullptr, channel, src.data(), dst.data(), rows, width), 1);
    // Every output byte is either full ink or full paper.
    for (uint8_t v : dst) ASSERT_TRUE(v == 0x00 || v == 0xFF);
    for (uint8_t flat : {0, 255}) {
      std::vector<uint8_t> in(rows * width, flat), out(rows * width, 0x33);
      SupercellHalftone(nullptr, channel, in.data(), out.data(), rows, width);
      EXPECT_EQ(out, std::vector<uint8_t>(rows * width, flat));
    }
    // A mid grey gets both.
    std::vector<uint8_t> grey(rows * width, 128), out(rows * width, 0x33);
    SupercellHalftone(nullptr, channel, grey.data(), out.data(), rows, width);
    size_t white = 0;
    for (uint8_t v : out) white += v == 0xFF;
    // A 128 grey must come out with between a quarter and three quarters of the positions white.
    EXPECT_GT(white, out.size() / 4);
    EXPECT_LT(white, out.size() * 3 / 4);
  }
  std::vector<uint8_t> src(12, 9), dst(12, 0x33);
  // A channel outside 0..2 still reports success but writes nothing.
  EXPECT_EQ(SupercellHalftone(nullptr, 3, src.data(), dst.data(), 3, 4), 1);
  EXPECT_EQ(SupercellHalftone(nullptr, -1, src.data(), dst.data(), 3, 4), 1);
  EXPECT_EQ(dst, std::vector<uint8_t>(12, 0x33));
}

TEST(ShearedScreenPush, PushTables) {
  struct Case {
    double v, T, d;
    int32_t out;
  };
  // Each pair is one step apart in v around a switch. Example: with T = 30 and d = 15, v = 28
  // gives 0, 29 gives 26, 32 gives 35 and 33 gives 255.
  const Case cases[] = {{0, 0, 10, 0},   {20, 12, 10, 255}, {12, 12, 10, 13}, {11, 12, 10, 0}, {28, 30, 10, 25},
                        {27, 30, 10, 0}, {29, 30, 15, 26},  {28, 30, 15, 0},  {32, 30, 15, 35}, {33, 30, 15, 255}};
  for (const Case& c : cases) EXPECT_EQ(PushAgainstLevel(c.v, c.T, c.d), c.out) << c.v << " vs " << c.T << "/" << c.d;
}

TEST(ShearedScreenPush, Inputs) {
  const int w = 13, h = 11;
  const auto a = RandomPlane(w * h, 30), b = RandomPlane(w * h, 31), c = RandomPlane(w * h, 32);
  std::vector<uint8_t> oa(w * h, 0x33), ob = oa, oc = oa;
  // Zero width or height, or all three sources missing, returns 0 and leaves the outputs alone.
  EXPECT_EQ(ShearedScreenPush(nullptr, a.data(), b.data(), c.data(), oa.data(), ob.data(), oc.data(), 0, h), 0);
  EXPECT_EQ(ShearedScreenPush(nullptr, a.data(), b.data(), c.data(), oa.data(), ob.data(), oc.data(), w, 0), 0);
  EXPECT_EQ(ShearedScreenPush(nullptr, nullptr, nullptr, nullptr, oa.data(), ob.data(), oc.data(), w, h), 0);
  EXPECT_EQ(oa, std::vector<uint8_t>(w * h, 0x33));
  // Only plane B: A and C untouched, B written with pushed values.
  EXPECT_EQ(ShearedScreenPush(nullptr, nullptr, b.data(), nullptr, oa.data(), ob.data(), oc.data(), w, h), 0);
  EXPECT_EQ(oa, std::vector<uint8_t>(w * h, 0x33));
  EXPECT_EQ(oc, std::vector<uint8_t>(w * h, 0x33));
  EXPECT_NE(ob, std::vector<uint8_t>(w * h, 0x33));
  ShearedScreenPush(nullptr, a.data(), b.data(), c.data(), oa.data(), ob.data(), oc.data(), w, h);
  EXPECT_NE(oa, std::vector<uint8_t>(w * h, 0x33));
  EXPECT_NE(oc, std::vector<uint8_t>(w * h, 0x33));
}
