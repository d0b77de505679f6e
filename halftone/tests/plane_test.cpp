/*
 * Tests HalftonePlane and two of its methods called directly. Each method code is checked against
 * worked values and against plain reference versions written here. Halftone runs one init, plane
 * and release cycle per call and returns both buffers, because method 1 writes its diffused error
 * back into the source. ErrorDiffusionReference and StuckiReference recompute methods 1 and 6 one
 * push at a time, and the real methods must match them byte for byte. The allocation hook from
 * alloc.h is set to 0 to force a failed allocation and reset to -1 right after the call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>

#include "halftone/alloc.h"
#include "halftone/methods.h"
#include "halftone/screens.h"
#include "halftone/tests/test_util.h"

using httest::Pattern;
using httest::RandomPlane;

namespace {

// The source is kept beside the destination because method 1 changes it in place, and the tests
// compare both.
struct Run {
  std::vector<uint8_t> src, dst;
};

// Halftones a width x rows plane (equal strides) into a fresh destination.
Run Halftone(int32_t method, std::vector<uint8_t> src, uint32_t width, uint32_t rows, uint8_t fill = 0x55) {
  // A fresh context per call keeps runs independent. The 0x55 fill is neither 0x00 nor 0xFF, so
  // any byte a method skips stands out. The width serves as both strides, so rows are packed.
  HalftoneContext ctx;
  InitHalftoneContext(&ctx);
  std::vector<uint8_t> dst(src.size(), fill);
  // Every code is expected to report TRUE, since codes outside the known set fall back to a method
  // rather than failing.
  EXPECT_EQ(HalftonePlane(&ctx, method, src.data(), dst.data(), rows, width, width, 7, 9), TRUE);
  ReleaseHalftoneContext(&ctx);
  return {std::move(src), std::move(dst)};
}

// Builds a plane of n samples that all hold v.
std::vector<uint8_t> Flat(uint8_t v, size_t n) { return std::vector<uint8_t>(n, v); }

}  // namespace

TEST(HalftoneContext, InitZeroesAndSetsIdentityToneTable) {
  HalftoneContext ctx;
  // Filling the context with 0xA5 first shows that InitHalftoneContext writes each checked field
  // itself. The result also shows that it returns its own argument.
  std::memset(&ctx, 0xA5, sizeof ctx);
  EXPECT_EQ(InitHalftoneContext(&ctx), &ctx);
  EXPECT_EQ(ctx.header.biWidth, 0);
  EXPECT_EQ(ctx.matrix[63][63], 0);
  EXPECT_EQ(ctx.reserved, 0u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(ctx.toneTable[i], i);
}

// Code 3 is the fallback. Six codes outside the known set, both int32 extremes among them, must
// give byte-identical output on a 37 x 23 random plane.
TEST(HalftonePlane, UnknownCodesRunOrderedDither) {
  const auto src = RandomPlane(37 * 23, 1);
  const auto reference = Halftone(3, src, 37, 23).dst;
  for (int32_t code : {0, -1, 10, 65535, INT32_MIN, INT32_MAX}) EXPECT_EQ(Halftone(code, src, 37, 23).dst, reference) << code;
}

TEST(HalftonePlane, EmptyAreaWritesNothing) {
  HalftoneContext ctx;
  InitHalftoneContext(&ctx);
  // Zero rows, zero destination width or zero source width each count as success. Each must leave
  // both buffers untouched for all codes from 0 to 10.
  for (int32_t code = 0; code <= 10; ++code) {
    std::vector<uint8_t> src(16, 10), dst(16, 0x55);
    EXPECT_EQ(HalftonePlane(&ctx, code, src.data(), dst.data(), 0, 4, 4, 0, 0), TRUE);
    EXPECT_EQ(HalftonePlane(&ctx, code, src.data(), dst.data(), 4, 0, 4, 0, 0), TRUE);
    EXPECT_EQ(HalftonePlane(&ctx, code, src.data(), dst.data(), 4, 4, 0, 0, 0), TRUE);
    EXPECT_EQ(dst, std::vector<uint8_t>(16, 0x55));
    EXPECT_EQ(src, std::vector<uint8_t>(16, 10));
  }
}

// Every code on planes whose widths differ: columns >= W keep their values,
// source columns >= W are never read, the source changes only under method 1.
TEST(HalftonePlane, CoveredAreaOnly) {
  struct Geometry {
    uint32_t dstWidth, srcWidth;
  };
  const uint32_t rows = 9;
  // The two geometries swap which width is smaller. So w is 8 both times, and the two extra
  // columns sit once in the destination and once in the source.
  for (Geometry g : {Geometry{10, 8}, Geometry{8, 10}}) {
    const uint32_t w = std::min(g.dstWidth, g.srcWidth);
    for (int32_t code = 0; code <= 10; ++code) {
      SCOPED_TRACE(testing::Message() << "code " << code << " dst " << g.dstWidth << " src " << g.srcWidth);
      auto src = RandomPlane(size_t(rows) * g.srcWidth, 5);
      auto altered = src;
      for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = w; x < g.srcWidth; ++x) altered[y * g.srcWidth + x] ^= 0xA5;
      std::vector<uint8_t> dst(size_t(rows) * g.dstWidth, 0x5A), dst2 = dst;
      auto before = src, before2 = altered;
      HalftoneContext ctx;
      InitHalftoneContext(&ctx);
      ASSERT_EQ(HalftonePlane(&ctx, code, src.data(), dst.data(), rows, g.dstWidth, g.srcWidth, 0, 0), TRUE);
      ASSERT_EQ(HalftonePlane(&ctx, code, altered.data(), dst2.data(), rows, g.dstWidth, g.srcWidth, 0, 0), TRUE);
      EXPECT_EQ(dst, dst2);
      for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < g.dstWidth; ++x) {
          uint8_t v = dst[y * g.dstWidth + x];
          // Code 7 leaves every destination byte at 0x5A, even in the covered area. Every other
          // code writes only 0x00 or 0xFF there.
          if (x >= w || code == 7)
            EXPECT_EQ(v, 0x5A) << x << "," << y;
          else
            EXPECT_TRUE(v == 0x00 || v == 0xFF) << x << "," << y;
        }
      }
      if (code != 1) {
        EXPECT_EQ(src, before);
        EXPECT_EQ(altered, before2);
      } else {
        for (uint32_t y = 0; y < rows; ++y)
          for (uint32_t x = w; x < g.srcWidth; ++x) EXPECT_EQ(src[y * g.srcWidth + x], before[y * g.srcWidth + x]);
      }
    }
  }
}

TEST(ErrorDiffusion, WorkedCases) {
  // 128 is not above the threshold, so it gets no ink and spreads all of its error. 128*7/16 = 56
  // lifts the right neighbour to 184. That neighbour inks with error -71 and sends -71*7/16 = -31,
  // which leaves 97.
  auto r = Halftone(1, Flat(128, 6), 3, 2);
  EXPECT_EQ(r.dst, Pattern("010/101"));
  EXPECT_EQ(r.src, (std::vector<uint8_t>{128, 184, 97, 155, 89, 192}));
  // Negative errors truncate toward zero.
  r = Halftone(1, Flat(200, 4), 2, 2);
  // 200 inks with error -55. -55*7/16 is -24.06, which becomes -24, so the right neighbour drops
  // to 176.
  EXPECT_EQ(r.src, (std::vector<uint8_t>{200, 176, 169, 136}));
  // Pure white and pure black make zero error, so the source stays as given.
  r = Halftone(1, Flat(255, 12), 4, 3);
  EXPECT_EQ(r.dst, Flat(0xFF, 12));
  EXPECT_EQ(r.src, Flat(255, 12));
  EXPECT_EQ(Halftone(1, Flat(0, 12), 4, 3).dst, Flat(0x00, 12));
  // Each push is clamped: 250 + 56 stops at 255, which leaves no error
  // for the 110 beside it.
  r = Halftone(1, {128, 250, 110}, 3, 1);
  EXPECT_EQ(r.dst, Pattern("010"));
  EXPECT_EQ(r.src, (std::vector<uint8_t>{128, 255, 110}));
}

TEST(ErrorDiffusion, SingleColumnPushesOnlyDownward) {
  // 100 -> ink, 100*5/16 = 31 onto 100 -> 131 -> no ink, -124*5/16 = -38.
  auto r = Halftone(1, {100, 100, 100}, 1, 3);
  EXPECT_EQ(r.dst, Pattern("0/1/0"));
  EXPECT_EQ(r.src, (std::vector<uint8_t>{100, 131, 62}));
}

namespace {

// Method 1 one push at a time into the source, each push clamped.
Run ErrorDiffusionReference(std::vector<uint8_t> s, int w, int rows) {
  std::vector<uint8_t> d(s.size());
  // Pushes past either side or below the last row are dropped. Each sum is clamped to 0..255 at
  // once, so a later push starts from the clamped value.
  auto push = [&](int x, int y, int amount) {
    if (x < 0 || x >= w || y >= rows) return;
    int v = s[size_t(y) * w + x] + amount;
    s[size_t(y) * w + x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  };
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < w; ++x) {
      // Only values above 128 ink. The error is what the output misses: v - 255 for ink, or v
      // itself. Integer division truncates each share toward zero.
      int v = s[size_t(y) * w + x], e = v > 128 ? v - 255 : v;
      d[size_t(y) * w + x] = v > 128 ? 0xFF : 0x00;
      // The shares are 7, 3, 5 and 1 sixteenths. Because of truncation they can add up to less
      // than the whole error.
      push(x + 1, y, e * 7 / 16);
      push(x - 1, y + 1, e * 3 / 16);
      push(x, y + 1, e * 5 / 16);
      push(x + 1, y + 1, e / 16);
    }
  return {std::move(s), std::move(d)};
}

}  // namespace

TEST(ErrorDiffusion, MatchesOnePushAtATime) {
  // Rows run side by side in blocks: widths about the blocks' spread and
  // row counts that leave a remainder.
  const std::pair<int, int> sizes[] = {{1, 9}, {9, 1}, {2, 2}, {3, 5}, {4, 10}, {6, 7}, {7, 13}, {67, 31}, {200, 9}};
  // The seed steps once per size, so each plane holds different data.
  uint32_t seed = 40;
  for (auto [w, rows] : sizes) {
    auto src = RandomPlane(size_t(w) * rows, ++seed);
    auto got = Halftone(1, src, w, rows), want = ErrorDiffusionReference(src, w, rows);
    EXPECT_EQ(got.dst, want.dst) << w << "x" << rows;
    EXPECT_EQ(got.src, want.src) << w << "x" << rows;
  }
  // Near-white and near-black fields push against the clamps.
  for (uint8_t v : {uint8_t(3), uint8_t(129), uint8_t(250)}) {
    // 3, 129 and 250 sit near black, just past the threshold and near white, where the clamps
    // decide the pushed values.
    auto got = Halftone(1, Flat(v, 40 * 12), 40, 12), want = ErrorDiffusionReference(Flat(v, 40 * 12), 40, 12);
    EXPECT_EQ(got.dst, want.dst) << int(v);
    EXPECT_EQ(got.src, want.src) << int(v);
  }
}

TEST(FixedThreshold, Boundary) {
  // 100 stays blank and 101 inks, so method 2 inks only values above 100.
  EXPECT_EQ(Halftone(2, {0, 100, 101, 255}, 4, 1).dst, Pattern("0011"));
}

TEST(Bayer4x4, Levels) {
  // 16*128/255 truncates to 8, so half of each 4 x 4 tile inks, in a checkerboard. Over 8 x 8
  // samples the count is four tiles times that quotient.
  EXPECT_EQ(Halftone(4, Flat(128, 16), 4, 4).dst, Pattern("1010/0101/1010/0101"));
  for (int v = 0; v < 256; ++v) {
    auto dst = Halftone(4, Flat(uint8_t(v), 64), 8, 8).dst;
    int on = 0;
    for (uint8_t b : dst) on += b == 0xFF;
    EXPECT_EQ(on, 4 * (16 * v / 255)) << v;  // q of every 16 samples
  }
  // 16*16/255 = 1 inks a single cell, and 16*254/255 = 15 leaves a single cell blank. These show
  // which cell inks first and which is left last.
  EXPECT_EQ(Halftone(4, Flat(16, 16), 4, 4).dst, Pattern("1000/0000/0000/0000"));
  EXPECT_EQ(Halftone(4, Flat(254, 16), 4, 4).dst, Pattern("1111/1111/1111/0111"));
}

namespace {

// Method 6 as written: full buffer, doubles.
std::vector<uint8_t> StuckiReference(const std::vector<uint8_t>& src, int w, int rows) {
  std::vector<int> level(src.size());
  // Levels scale 0..255 onto 0..144, rounded half up. 128 gives 72.28 + 0.5, which truncates to
  // 72.
  for (size_t i = 0; i < src.size(); ++i) level[i] = static_cast<int>(src[i] * 144 / 255.0 + 0.5);
  std::vector<uint8_t> dst(src.size());
  // The twelve weights add to 42, so dividing by 42 spreads the whole error over the rest of this
  // row and the two rows below.
  static const int kW[3][5] = {{0, 0, 0, 8, 4}, {2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}};
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < w; ++x) {
      int t = level[y * w + x], e;
      // Levels above 72 ink with error t - 144. The others stay blank and pass on t.
      if (t > 72) {
        dst[y * w + x] = 0xFF;
        e = t - 144;
      } else {
        dst[y * w + x] = 0;
        e = t;
      }
      for (int dy = 0; dy < 3; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          int wt = kW[dy][dx + 2];
          if (!wt || x + dx < 0 || x + dx >= w || y + dy >= rows) continue;
          int& n = level[(y + dy) * w + x + dx];
          // Each push is truncated to int right after the double division. The result depends on
          // this per-push rounding, which method 6 has to reproduce.
          n = static_cast<int>(n + (e * wt) / 42.0);
        }
    }
  return dst;
}

}  // namespace

TEST(StuckiDiffusion, Levels) {
  // 127 and 128 both map to 72. 129 maps to 73 and is the lowest value that passes the ink test on
  // its own.
  const std::pair<uint8_t, int32_t> cases[] = {{0, 0}, {127, 72}, {128, 72}, {129, 73}, {226, 128}, {255, 144}};
  for (auto [v, level] : cases) EXPECT_EQ(ht::StuckiLevel(v), level) << int(v);
}

TEST(StuckiDiffusion, WorkedCases) {
  EXPECT_EQ(Halftone(6, Flat(128, 24), 6, 4).dst, Pattern("010101/101010/010101/100100"));
  EXPECT_EQ(Halftone(6, Flat(200, 24), 6, 4).dst, Pattern("111111/111011/101101/111111"));
  std::vector<uint8_t> ramp;
  // Each row ramps from 0 to 255 across six columns. The three lowest columns stay blank and the
  // three highest ink in every row.
  for (int y = 0; y < 3; ++y) ramp.insert(ramp.end(), {0, 50, 100, 150, 200, 255});
  EXPECT_EQ(Halftone(6, ramp, 6, 3).dst, Pattern("000111/000111/000111"));
  EXPECT_EQ(Halftone(6, Flat(255, 30), 6, 5).dst, Flat(0xFF, 30));
  EXPECT_EQ(Halftone(6, Flat(0, 30), 6, 5).dst, Flat(0x00, 30));
}

TEST(StuckiDiffusion, MatchesTheDoubleArithmetic) {
  // Rows run eight at a time, each five samples behind the one above, and
  // the middle of a row in runs of eight samples once all eight are in it:
  // widths about the 35 samples between the first and the last row and
  // about the runs, row counts that leave a remainder, tall narrow planes.
  const std::pair<int, int> sizes[] = {{1, 40}, {40, 1}, {2, 2},   {3, 9},   {4, 6},   {5, 7},  {6, 3},
                                       {9, 5},  {64, 33}, {2, 41}, {7, 19},  {36, 8},  {37, 9}, {44, 16},
                                       {45, 17}, {46, 10}, {53, 7}, {61, 24}, {300, 12}};
  uint32_t seed = 10;
  for (auto [w, rows] : sizes) {
    auto src = RandomPlane(size_t(w) * rows, ++seed);
    EXPECT_EQ(Halftone(6, src, w, rows).dst, StuckiReference(src, w, rows)) << w << "x" << rows;
  }
  // Slow gradients and flat mid-tones carry error far.
  std::vector<uint8_t> grad(200 * 50);
  // Column x holds x*255/199, running from 0 at column 0 to 255 at column 199 in all 50 rows.
  for (size_t i = 0; i < grad.size(); ++i) grad[i] = static_cast<uint8_t>((i % 200) * 255 / 199);
  EXPECT_EQ(Halftone(6, grad, 200, 50).dst, StuckiReference(grad, 200, 50));
  // Black, white and the threshold's neighbours: the largest errors.
  auto harsh = RandomPlane(size_t(97) * 21, 77);
  // Each random byte picks one of the four values by its remainder mod 4.
  for (uint8_t& v : harsh) v = std::array<uint8_t, 4>{0, 127, 128, 255}[v % 4];
  EXPECT_EQ(Halftone(6, harsh, 97, 21).dst, StuckiReference(harsh, 97, 21));
}

// Rows further apart than the covered width, in source and destination.
TEST(StuckiDiffusion, StridesWiderThanTheRow) {
  // The source stride is 9 wider than the row and the destination stride 3 wider, so both buffers
  // have padding.
  const uint32_t w = 61, rows = 19, srcStride = 70, dstStride = 64;
  auto src = RandomPlane(size_t(srcStride) * rows, 21);
  std::vector<uint8_t> covered;
  // The covered columns are packed into a plain w-wide plane for the reference.
  for (uint32_t y = 0; y < rows; ++y) covered.insert(covered.end(), &src[y * srcStride], &src[y * srcStride + w]);
  const auto expected = StuckiReference(covered, w, rows);
  // StuckiDiffusion is called directly, without HalftonePlane. The destination pointer is set once
  // the vector exists.
  ht::PlaneArea area{src.data(), nullptr, rows, w, srcStride, dstStride};
  std::vector<uint8_t> dst(size_t(dstStride) * rows, 0x5A);
  area.dst = dst.data();
  ASSERT_TRUE(ht::StuckiDiffusion(area));
  for (uint32_t y = 0; y < rows; ++y) {
    EXPECT_TRUE(std::equal(&dst[y * dstStride], &dst[y * dstStride + w], &expected[y * w])) << y;
    // The padding past w in each destination row must keep its 0x5A fill.
    EXPECT_EQ(std::vector<uint8_t>(&dst[y * dstStride + w], &dst[(y + 1) * dstStride]),
              std::vector<uint8_t>(dstStride - w, 0x5A))
        << y;
  }
}

TEST(StuckiDiffusion, FailedAllocationFallsBackToFixedThreshold) {
  auto src = RandomPlane(30 * 7, 3);
  // A limit of 0 makes the allocation inside method 6 fail. The limit goes back to -1 right after
  // the call, so the method 2 run below is not limited.
  ht::testhooks::SetAllocationLimit(0);
  auto r = Halftone(6, src, 30, 7);
  ht::testhooks::SetAllocationLimit(-1);
  // On a failed allocation, method 6 falls back to method 2's fixed threshold, so both outputs
  // match on the same plane.
  EXPECT_EQ(r.dst, Halftone(2, src, 30, 7).dst);
}
