/*
 * Tests the picture and tone helpers: rotation, bilinear resize, three-plane convolution, kernel
 * product tables, Gaussian blur, column gathering, the tone table and the channel corrections.
 * Small local helpers build contexts whose header describes a picture, pre-fill outputs with a
 * sentinel so untouched buffers can be seen, and wrap calls that hand back malloc blocks.
 * Allocation failure is forced through the test hook's allocation limit, which every test sets
 * back to -1 afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "drivercommon/filterkernel.h"
#include "halftone/alloc.h"
#include "halftone/screens.h"
#include "halftone/tests/test_util.h"

namespace {

struct Turned {
  BOOL ok;
  uint32_t w, h;
  std::vector<uint8_t> bytes;
};

// Asks RotateImage for a new block and copies result width times height times bytes per pixel from
// it before freeing.
Turned Turn(const std::vector<uint8_t>& src, int32_t w, int32_t h, int32_t bpp, int32_t code) {
  uint8_t* out = nullptr;
  Turned t{FALSE, 0, 0, {}};
  t.ok = RotateImage(nullptr, src.data(), w, h, &out, &t.w, &t.h, bpp, code);
  if (out != nullptr) t.bytes.assign(out, out + size_t(t.w) * t.h * (bpp / 8));
  std::free(out);
  return t;
}

}  // namespace

// The 3 x 2 picture is rows 1 2 3 and 4 5 6; code 2 reverses the bytes, codes 0 and 7 copy, and
// code 3 undoes code 1.
TEST(RotateImage, Codes) {
  const std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6};  // 3 wide, 2 high
  auto t = Turn(src, 3, 2, 8, 1);
  EXPECT_TRUE(t.ok);
  EXPECT_EQ(t.w, 2u);
  EXPECT_EQ(t.h, 3u);
  EXPECT_EQ(t.bytes, (std::vector<uint8_t>{3, 6, 2, 5, 1, 4}));  // row 0: column 2 top down
  t = Turn(src, 3, 2, 8, 3);
  EXPECT_EQ(t.bytes, (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));  // row 0: column 0 bottom up
  EXPECT_EQ(Turn(src, 3, 2, 8, 2).bytes, (std::vector<uint8_t>{6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(Turn(src, 3, 2, 8, 0).bytes, src);
  EXPECT_EQ(Turn(src, 3, 2, 8, 7).bytes, src);
  auto back = Turn(Turn(src, 3, 2, 8, 1).bytes, 2, 3, 8, 3);
  EXPECT_EQ(back.bytes, src);
  // 24 bits: pixels move whole.
  const std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6};  // 2 x 1
  EXPECT_EQ(Turn(rgb, 2, 1, 24, 2).bytes, (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
  // Into a caller's buffer.
  std::vector<uint8_t> buf(6, 0);
  uint8_t* p = buf.data();
  uint32_t w = 0, h = 0;
  EXPECT_TRUE(RotateImage(nullptr, src.data(), 3, 2, &p, &w, &h, 8, 2));
  EXPECT_EQ(p, buf.data());
  EXPECT_EQ(buf, (std::vector<uint8_t>{6, 5, 4, 3, 2, 1}));
}

// 16 bits, zero width, negative height, a null destination out-address, a null width out-address
// and a failed allocation all give FALSE, and p, w and h keep their prior values.
TEST(RotateImage, Refusals) {
  const std::vector<uint8_t> src(12, 9);
  uint8_t* p = nullptr;
  uint32_t w = 77, h = 77;
  EXPECT_FALSE(RotateImage(nullptr, src.data(), 3, 2, &p, &w, &h, 16, 1));
  EXPECT_FALSE(RotateImage(nullptr, src.data(), 0, 2, &p, &w, &h, 8, 1));
  EXPECT_FALSE(RotateImage(nullptr, src.data(), 3, -2, &p, &w, &h, 8, 1));
  EXPECT_FALSE(RotateImage(nullptr, src.data(), 3, 2, nullptr, &w, &h, 8, 1));
  EXPECT_FALSE(RotateImage(nullptr, src.data(), 3, 2, &p, nullptr, &h, 8, 1));
  ht::testhooks::SetAllocationLimit(0);
  EXPECT_FALSE(RotateImage(nullptr, src.data(), 3, 2, &p, &w, &h, 8, 1));
  ht::testhooks::SetAllocationLimit(-1);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(w, 77u);
  EXPECT_EQ(h, 77u);
}

// Both source rows are 0 255, so every result row is expected as 0, 127, 255, 255.
TEST(ResizeBilinear, Cases) {
  const std::vector<uint8_t> src = {0, 255, 0, 255};
  std::vector<uint8_t> dst(16, 1);
  EXPECT_EQ(ResizeBilinear(nullptr, src.data(), 2, 2, dst.data(), 4, 4), 1);
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(dst[r * 4 + 0], 0);
    EXPECT_EQ(dst[r * 4 + 1], 127);
    EXPECT_EQ(dst[r * 4 + 2], 255);
    EXPECT_EQ(dst[r * 4 + 3], 255);
  }
  // A zero or negative source dimension still answers 1 and leaves the destination as filled.
  std::vector<uint8_t> keep(4, 3);
  EXPECT_EQ(ResizeBilinear(nullptr, src.data(), 0, 2, keep.data(), 2, 2), 1);
  EXPECT_EQ(ResizeBilinear(nullptr, src.data(), 2, -1, keep.data(), 2, 2), 1);
  EXPECT_EQ(keep, std::vector<uint8_t>(4, 3));
}

// A box kernel with divisor 9 over constant planes gives back the same constants.
TEST(ConvolvePlanes3, Cases) {
  const int w = 6, h = 5;
  std::vector<uint8_t> a(w * h, 100), b(w * h, 7), c(w * h, 250);
  const int32_t ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(ConvolvePlanes3(nullptr, a.data(), b.data(), c.data(), w, h, ones, 3, 9, 0), 1);
  EXPECT_EQ(a, std::vector<uint8_t>(w * h, 100));
  EXPECT_EQ(b, std::vector<uint8_t>(w * h, 7));
  EXPECT_EQ(c, std::vector<uint8_t>(w * h, 250));
  // Divisor 0: offset plus the raw sum of inverted samples, clamped.
  std::vector<uint8_t> p(w * h, 250);
  std::vector<uint8_t> q = p, r = p;
  const int32_t centre[9] = {0, 0, 0, 0, 2, 0, 0, 0, 0};
  // The inverted sample 250 is 5, so inner pixels become 255 - (2 * 5 + 3) = 242; the one-pixel
  // border that the 3 x 3 kernel cannot cover stays 250.
  ConvolvePlanes3(nullptr, p.data(), q.data(), r.data(), w, h, centre, 3, 0, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool inner = x >= 1 && x <= w - 2 && y >= 1 && y <= h - 2;
      EXPECT_EQ(p[y * w + x], inner ? 255 - (2 * 5 + 3) : 250) << x << "," << y;
    }
  // Sums beyond 32 bits clamp instead of wrapping.
  std::vector<uint8_t> z(9, 250), z2 = z, z3 = z;
  const int32_t huge[9] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX,
                           INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
  ConvolvePlanes3(nullptr, z.data(), z2.data(), z3.data(), 3, 3, huge, 3, 1, 0);
  EXPECT_EQ(z[4], 0);  // 255 - clamp(9 * INT32_MAX * 5) = 0
  // The corner lies on the border and keeps its value.
  EXPECT_EQ(z[0], 250);
  // A kernel size below 1 does nothing.
  ConvolvePlanes3(nullptr, z.data(), z2.data(), z3.data(), 3, 3, huge, 0, 1, 0);  // ksize < 1: nothing
}

TEST(KernelProducts, TableAndFailure) {
  const float taps[2] = {0.25f, 0.75f};
  float* t = BuildKernelProducts(nullptr, taps, 2);
  ASSERT_NE(t, nullptr);
  // 0.75 * 200 = 150 and 0.25 * 4 = 1.
  EXPECT_FLOAT_EQ(t[1 * 256 + 200], 150.0f);
  EXPECT_FLOAT_EQ(t[0 * 256 + 4], 1.0f);
  std::free(t);
  ht::testhooks::SetAllocationLimit(0);
  EXPECT_EQ(BuildKernelProducts(nullptr, taps, 2), nullptr);
  ht::testhooks::SetAllocationLimit(-1);
}

namespace {

// The destination starts as 0x11 bytes so any write shows; Blur passes the width as row length.
struct Picture {
  HalftoneContext ctx;
  std::vector<uint8_t> src, dst;
  int w, h, b;
  Picture(int w_, int h_, int bpp) : src(size_t(w_) * h_ * (bpp / 8)), dst(src.size(), 0x11), w(w_), h(h_), b(bpp / 8) {
    InitHalftoneContext(&ctx);
    ctx.header.biSize = 40;
    ctx.header.biWidth = w;
    ctx.header.biHeight = h;
    ctx.header.biBitCount = static_cast<WORD>(bpp);
  }
  int32_t Blur() {
    uint8_t* d = dst.data();
    return GaussianBlur(&ctx, src.data(), 0, &d, 0, static_cast<uint32_t>(w));
  }
};

// A reference row convolution built from the shared filter-kernel helpers, used to check that the
// blur is separable.
std::vector<uint8_t> Line(const std::vector<uint8_t>& in, int length, int stride) {
  auto taps = MakeGaussianKernel(2.0f);
  auto table = MakeKernelProducts(taps);
  std::vector<uint8_t> out(in.size());
  ConvolveLine(table.data(), taps.data(), int32_t(taps.size()), in.data(), out.data(), length, stride);
  return out;
}

}  // namespace

// A flat picture must come out unchanged; a picture constant along rows must keep its rows
// constant with each column equal to the line convolution, and likewise for columns.
TEST(GaussianBlur, FlatAndSeparable) {
  Picture flat(9, 7, 24);
  std::fill(flat.src.begin(), flat.src.end(), 123);
  EXPECT_EQ(flat.Blur(), 1);
  EXPECT_EQ(flat.dst, flat.src);

  // Constant along rows: rows stay constant, each column is the line
  // convolution of the source column.
  Picture rows(6, 11, 8);
  std::vector<uint8_t> column(11);
  for (int y = 0; y < 11; ++y) {
    column[y] = static_cast<uint8_t>((y * 73) % 256);
    std::fill(rows.src.begin() + y * 6, rows.src.begin() + y * 6 + 6, column[y]);
  }
  EXPECT_EQ(rows.Blur(), 1);
  const auto expected = Line(column, 11, 1);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(rows.dst[y * 6 + x], expected[y]) << x << "," << y;

  // Constant along columns: the same with rows.
  Picture cols(13, 4, 8);
  std::vector<uint8_t> row(13);
  for (int x = 0; x < 13; ++x) row[x] = static_cast<uint8_t>((x * 41 + 7) % 256);
  for (int y = 0; y < 4; ++y) std::copy(row.begin(), row.end(), cols.src.begin() + y * 13);
  EXPECT_EQ(cols.Blur(), 1);
  const auto expectedRow = Line(row, 13, 1);
  for (int y = 0; y < 4; ++y)
    EXPECT_EQ(std::vector<uint8_t>(cols.dst.begin() + y * 13, cols.dst.begin() + y * 13 + 13), expectedRow);
}

TEST(GaussianBlur, NothingToDoOrNoMemory) {
  // Zero width, zero height, 4 bits per pixel and negative width all answer 1 and write nothing.
  for (auto [w, h, bpp] : {std::tuple{0, 4, 8}, {4, 0, 8}, {4, 4, 4}, {-3, 4, 24}}) {
    Picture p(std::max(w, 1), std::max(h, 1), bpp < 8 ? 8 : bpp);
    p.ctx.header.biWidth = w;
    p.ctx.header.biHeight = h;
    p.ctx.header.biBitCount = static_cast<WORD>(bpp);
    EXPECT_EQ(p.Blur(), 1);
    EXPECT_EQ(p.dst, std::vector<uint8_t>(p.dst.size(), 0x11));
  }
  Picture p(5, 5, 8);
  uint8_t* none = nullptr;
  // A null destination pointer, or a null out-address, answers 1 as well.
  EXPECT_EQ(GaussianBlur(&p.ctx, p.src.data(), 0, &none, 0, 5), 1);
  EXPECT_EQ(GaussianBlur(&p.ctx, p.src.data(), 0, nullptr, 0, 5), 1);
  // Failing the first or the second allocation answers 0 with the destination left untouched.
  for (int64_t limit : {0, 1}) {
    ht::testhooks::SetAllocationLimit(limit);
    EXPECT_EQ(p.Blur(), 0);
    ht::testhooks::SetAllocationLimit(-1);
    EXPECT_EQ(p.dst, std::vector<uint8_t>(p.dst.size(), 0x11));
  }
}

// A 24-bit 3 x 2 picture has rows of nine bytes, so column 1 is bytes 3..5 and 12..14; x = 3 lies
// past the width, answers 1 and writes nothing.
TEST(GatherColumn, Addressing) {
  Picture p(3, 2, 24);
  for (size_t i = 0; i < p.src.size(); ++i) p.src[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> column(6, 0xEE);
  EXPECT_EQ(GatherColumn(&p.ctx, p.src.data(), column.data(), 1), 1);
  EXPECT_EQ(column, (std::vector<uint8_t>{3, 4, 5, 12, 13, 14}));
  std::fill(column.begin(), column.end(), 0xEE);
  EXPECT_EQ(GatherColumn(&p.ctx, p.src.data(), column.data(), 3), 1);
  EXPECT_EQ(column, std::vector<uint8_t>(6, 0xEE));
}

TEST(ToneTable, BuildAndApply) {
  HalftoneContext ctx;
  InitHalftoneContext(&ctx);
  uint8_t a = 17, b = 200, c = 0;
  // Right after init the table is the identity, so the sum stays 17 + 200 + 0.
  ApplyToneTable(&ctx, &a, &b, &c);  // identity right after init
  EXPECT_EQ(a + b + c, 217);
  struct Case {
    int32_t brightness, contrast;
    std::vector<std::pair<int, int>> entries;
  };
  // Brightness 50 adds 50 and clamps from 205 up; contrast -100 flattens all to 128; contrast 100
  // doubles the distance from 128, e.g. 65 maps to 2 and 192 clamps to 255; extreme arguments must
  // still keep every entry within 0..255.
  const Case cases[] = {
      {0, 0, {{0, 0}, {1, 1}, {128, 128}, {255, 255}}},
      {50, 0, {{0, 50}, {205, 255}, {206, 255}, {255, 255}}},
      {0, -100, {{0, 128}, {255, 128}}},
      {0, 100, {{64, 0}, {65, 2}, {128, 128}, {129, 130}, {191, 254}, {192, 255}}},
      {INT32_MAX, 0, {{0, 255}, {255, 255}}},
      {INT32_MIN, 0, {{0, 0}, {255, 0}}},
      {0, INT32_MAX, {{0, 0}, {128, 128}, {129, 255}}},
      {0, INT32_MIN, {{0, 255}, {128, 128}, {129, 0}, {255, 0}}},
  };
  for (const Case& k : cases) {
    BuildToneTable(&ctx, k.brightness, k.contrast);
    for (auto [i, v] : k.entries) EXPECT_EQ(ctx.toneTable[i], v) << k.brightness << "/" << k.contrast << " @" << i;
    for (int i = 0; i < 256; ++i) {
      EXPECT_GE(ctx.toneTable[i], 0);
      EXPECT_LE(ctx.toneTable[i], 255);
    }
  }
  BuildToneTable(&ctx, 50, 0);
  // Pixels that are all 0 or all 255 are skipped; (0, 0, 1) is mapped, giving 50 and 51.
  for (auto [x, y, z] : {std::tuple{0, 0, 0}, {255, 255, 255}}) {
    uint8_t p = uint8_t(x), q = uint8_t(y), r = uint8_t(z);
    ApplyToneTable(&ctx, &p, &q, &r);
    EXPECT_EQ(p, x);
    EXPECT_EQ(r, z);
  }
  uint8_t p = 0, q = 0, r = 1;
  ApplyToneTable(&ctx, &p, &q, &r);
  EXPECT_EQ(p, 50);
  EXPECT_EQ(r, 51);
}

// A pure first channel (255, 0, 0) sets the third to 40, a pure second channel leaves the others
// at 0, and white stays white.
TEST(ChannelCorrections, Cases) {
  uint8_t a = 255, b = 0, c = 0;
  EXPECT_EQ(CorrectOuterChannels(nullptr, &a, &b, &c), 1);
  EXPECT_EQ(a, 255);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 40);
  a = 0, b = 255, c = 0;
  CorrectOuterChannels(nullptr, &a, &b, &c);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(c, 0);
  a = b = c = 255;
  CorrectOuterChannels(nullptr, &a, &b, &c);
  EXPECT_EQ(a + b + c, 765);
  uint8_t pa[2] = {0, 0}, pb[2] = {0, 0}, pc[2] = {255, 0};
  // CorrectPlanes3 is expected to give 40 in the first plane for a pixel whose third plane alone
  // is 255.
  EXPECT_EQ(CorrectPlanes3(nullptr, pa, pb, pc, 2, 1), 1);
  EXPECT_EQ(pa[0], 40);
  EXPECT_EQ(pb[0], 0);
  EXPECT_EQ(pc[0], 255);
  EXPECT_EQ(pa[1] + pb[1] + pc[1], 0);  // all zero: unchanged
}
