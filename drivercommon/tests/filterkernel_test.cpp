#include "drivercommon/filterkernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace {

struct Line {
  std::vector<float> taps, table;
  explicit Line(float radius) : taps(MakeGaussianKernel(radius)), table(MakeKernelProducts(taps)) {}
  int32_t n() const { return int32_t(taps.size()); }
  std::vector<uint8_t> Run(const std::vector<uint8_t>& src, int32_t length, int32_t stride) const {
    std::vector<uint8_t> dst(src.size(), 0xAB);
    ConvolveLine(table.data(), taps.data(), n(), src.data(), dst.data(), length, stride);
    return dst;
  }
};

// Straightforward reference: renormalised weighted sum at every position.
uint8_t Reference(const std::vector<float>& taps, const std::vector<uint8_t>& src, int32_t length, int32_t stride,
                  int32_t p, int32_t ch) {
  const int32_t n = int32_t(taps.size()), h = n / 2;
  float sum = 0, weight = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t q = p + j - h;
    if (q < 0 || q >= length) continue;
    sum += taps[j] * float(src[size_t(q) * stride + ch]);
    weight += taps[j];
  }
  return uint8_t(int(sum / weight + 0.5f));
}

TEST(GaussianKernel, TapsForRadiusTwoAndFive) {
  const auto k2 = MakeGaussianKernel(2.0f);
  ASSERT_EQ(k2.size(), 5u);
  const float expected[] = {0.09609f, 0.24034f, 0.32716f, 0.24034f, 0.09609f};
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(k2[i], expected[i], 2e-5) << i;

  const auto k5 = MakeGaussianKernel(5.0f);
  ASSERT_EQ(k5.size(), 11u);
  EXPECT_NEAR(k5[5], 0.1515f, 5e-4);
  EXPECT_NEAR(std::accumulate(k5.begin(), k5.end(), 0.0f), 1.0f, 1e-5);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(k5[i], k5[10 - i]);
    EXPECT_LT(k5[i], k5[i + 1]);
  }
  // The sign of the radius does not matter; a tiny radius still gives one tap.
  EXPECT_EQ(MakeGaussianKernel(-5.0f), k5);
  EXPECT_EQ(MakeGaussianKernel(0.0f).size(), 1u);
}

TEST(ConvolveLine, MatchesRenormalisedSumIncludingEndsAndShortLines) {
  const Line k(5.0f);  // 11 taps, half 5
  for (int32_t length : {1, 3, 10, 11, 12, 40}) {
    for (int32_t stride : {1, 3}) {
      std::vector<uint8_t> src(size_t(length) * stride);
      for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t((i * 73 + 19) % 256);
      const auto dst = k.Run(src, length, stride);
      for (int32_t p = 0; p < length; ++p)
        for (int32_t ch = 0; ch < stride; ++ch) {
          const int got = dst[size_t(p) * stride + ch];
          const int want = Reference(k.taps, src, length, stride, p, ch);
          // The middle uses the product table: same sum order, same rounding.
          EXPECT_NEAR(got, want, 1) << "length " << length << " stride " << stride << " p " << p;
        }
    }
  }
}

// The ends of a line (and the whole of a line shorter than the kernel)
// are exactly the renormalised sums, for kernels of 1 to 25 taps (more
// bytes at an end than one vector holds), positions one byte to a row
// apart, and taps whose share on the line is 0, where the byte is kept.
TEST(ConvolveLine, EndsAreTheRenormalisedSumsExactly) {
  for (float radius : {0.5f, 2.0f, 5.0f, 6.0f, 12.0f}) {
    const Line k(radius);
    const int32_t n = k.n(), h = n / 2;
    for (int32_t stride : {1, 3, 4, 7, 129, 6336})
      for (int32_t length : {1, 3, n - 1, n, n + 1, 40}) {
        if (length < 1 || (stride > 129 && length > n + 1)) continue;
        std::vector<uint8_t> src(size_t(length) * stride);
        uint32_t seed = uint32_t(stride * 977 + length);
        for (auto& b : src) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
        const auto dst = k.Run(src, length, stride);
        for (int32_t p = 0; p < length; ++p) {
          if (p >= h && p < length - h) continue;
          for (int32_t ch = 0; ch < stride; ++ch)
            ASSERT_EQ(dst[size_t(p) * stride + ch], Reference(k.taps, src, length, stride, p, ch))
                << "radius " << radius << " length " << length << " stride " << stride << " p " << p << " ch " << ch;
        }
      }
  }
  const std::vector<float> taps = {1.0f, 0.0f, 0.0f}, table = MakeKernelProducts(taps);
  const std::vector<uint8_t> src = {10, 20, 30, 40, 50, 60};
  std::vector<uint8_t> dst(src.size());
  // One position a line: only the middle tap, of weight 0, falls on it.
  ConvolveLine(table.data(), taps.data(), 3, src.data(), dst.data(), 1, 6);
  EXPECT_EQ(dst, src);
  // Of three positions, the first sees taps 1 and 2 (weight 0, the byte
  // kept), the last taps 0 and 1.
  ConvolveLine(table.data(), taps.data(), 3, src.data(), dst.data(), 3, 2);
  EXPECT_EQ(dst, (std::vector<uint8_t>{10, 20, 10, 20, 30, 40}));
}

// Where the whole kernel fits, byte p (channel ch) of a line: the product
// table summed in tap order, rounded.
uint8_t TableSum(const Line& k, const std::vector<uint8_t>& src, int32_t p, int32_t ch, int32_t stride) {
  const int32_t h = k.n() / 2;
  float a = 0.0f;
  for (int32_t j = 0; j < k.n(); ++j) a += k.table[size_t(j) * 256 + src[size_t(p + j - h) * stride + ch]];
  return uint8_t(std::min(255, int(a + 0.5f)));
}

// A line whose every middle byte's sum lies as close to a rounding
// boundary (x.5) as its last tap's byte can bring it: that byte is read by
// no earlier middle byte, so the line is built from the left.
std::vector<uint8_t> NearBoundaries(const Line& k, int32_t length, int32_t stride, uint32_t seed) {
  const int32_t h = k.n() / 2;
  std::vector<uint8_t> src(size_t(length) * stride);
  for (auto& b : src) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
  for (int32_t p = h; p < length - h; ++p)
    for (int32_t ch = 0; ch < stride; ++ch) {
      uint8_t& last = src[size_t(p + h) * stride + ch];
      float best = 1.0f;
      uint8_t chosen = last;
      for (int v = 0; v < 256; ++v) {
        last = uint8_t(v);
        float a = 0.0f;
        for (int32_t j = 0; j < k.n(); ++j) a += k.table[size_t(j) * 256 + src[size_t(p + j - h) * stride + ch]];
        const float off = std::fabs(a - std::floor(a) - 0.5f);
        if (off < best) best = off, chosen = uint8_t(v);
      }
      last = chosen;
    }
  return src;
}

// Every byte is exactly the product table summed in tap order, whichever
// way the line is cut into blocks and whichever form sums it: kernels of 1
// to 13 taps, positions one to 6336 bytes apart, lengths around the block
// sizes, noise, flat runs and lines built to sit on rounding boundaries.
TEST(ConvolveLine, MiddleIsTheTableSumExactly) {
  for (float radius : {0.5f, 1.0f, 2.0f, 3.0f, 5.0f, 6.0f}) {
    const Line k(radius);
    const int32_t h = k.n() / 2;
    for (auto [length, stride] : {std::pair{300, 3}, {97, 1}, {40, 129}, {25, 6336}, {2112, 3}, {64, 4}, {31, 2}}) {
      for (int kind = 0; kind < 3; ++kind) {
        if (length < k.n() || (kind == 2 && stride > 4)) continue;
        std::vector<uint8_t> src(size_t(length) * stride);
        uint32_t seed = 12345 + uint32_t(kind);
        if (kind == 0)
          for (auto& b : src) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 23);
        else if (kind == 1)  // flat runs with steps between them
          for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t((i / size_t(7 * stride)) * 37 % 256);
        else
          src = NearBoundaries(k, length, stride, seed);
        for (int32_t cut : {length, length - 1, k.n() + 16, k.n() + 17}) {
          if (cut < k.n() || cut > length) continue;
          const auto dst = k.Run(src, cut, stride);
          for (int32_t p = h; p < cut - h; ++p)
            for (int32_t ch = 0; ch < stride; ++ch)
              ASSERT_EQ(dst[size_t(p) * stride + ch], TableSum(k, src, p, ch, stride))
                  << "radius " << radius << " length " << cut << " stride " << stride << " kind " << kind << " p "
                  << p << " ch " << ch;
        }
      }
    }
  }
}

// Lines of one pixel repeated (channels 0 and 255) with one byte flipped,
// at every position in turn: the blocks whose whole window is flat keep
// their bytes, and a block whose window reaches the flipped byte by one is
// summed. Every middle byte is still the table sum.
TEST(ConvolveLine, FlatButForOneByteIsTheTableSum) {
  for (float radius : {2.0f, 5.0f, 6.0f}) {
    const Line k(radius);
    const int32_t h = k.n() / 2;
    for (int32_t stride : {1, 3, 4}) {
      const int32_t length = 400 / stride;
      std::vector<uint8_t> flat(size_t(length) * stride);
      for (size_t i = 0; i < flat.size(); ++i) flat[i] = i % size_t(stride) == 1 ? 255 : 0;
      ASSERT_EQ(k.Run(flat, length, stride), flat);
      for (size_t flipped = 0; flipped < flat.size(); ++flipped) {
        std::vector<uint8_t> src = flat;
        src[flipped] = uint8_t(255 - src[flipped]);
        const auto dst = k.Run(src, length, stride);
        for (int32_t p = h; p < length - h; ++p)
          for (int32_t ch = 0; ch < stride; ++ch)
            ASSERT_EQ(dst[size_t(p) * stride + ch], TableSum(k, src, p, ch, stride))
                << "radius " << radius << " stride " << stride << " flipped " << flipped << " p " << p;
      }
    }
  }
}

TEST(ConvolveLine, UniformLineStaysUniform) {
  const Line k(5.0f);
  for (int32_t length : {4, 11, 30}) {
    std::vector<uint8_t> src(size_t(length) * 3);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i % 3 == 0 ? 0 : i % 3 == 1 ? 200 : 255);
    EXPECT_EQ(k.Run(src, length, 3), src) << length;
  }
}

TEST(ConvolveLine, ColumnsInOneCallEqualColumnByColumn) {
  const Line k(2.0f);
  const int32_t width = 7, height = 9;
  std::vector<uint8_t> picture(size_t(width) * height);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t((i * 151 + 7) % 256);
  const auto whole = k.Run(picture, height, width);
  for (int32_t x = 0; x < width; ++x) {
    std::vector<uint8_t> column(height);
    for (int32_t y = 0; y < height; ++y) column[y] = picture[size_t(y) * width + x];
    const auto out = k.Run(column, height, 1);
    for (int32_t y = 0; y < height; ++y) EXPECT_EQ(whole[size_t(y) * width + x], out[y]) << x << "," << y;
  }
}

// A picture's rows through ConvolveRows, with only the taps that fall on
// it at the top and bottom, give the bytes of ConvolveLine down its
// columns: rows long enough for every vector width and its tail, pictures
// shorter and taller than the kernel.
TEST(ConvolveRows, RowByRowEqualsTheColumnPass) {
  const Line k(5.0f);
  const int32_t n = k.n(), half = n / 2;
  for (int32_t width : {1, 37, 203})
    for (int32_t height : {1, 4, 11, 12, 30}) {
      std::vector<uint8_t> picture(size_t(width) * height);
      uint32_t x = 9;
      for (auto& b : picture) x = x * 1103515245u + 12345u, b = uint8_t(x >> 16);
      const auto columns = k.Run(picture, height, width);
      std::vector<uint8_t> out(picture.size(), 0xAB);
      std::vector<const uint8_t*> rows(static_cast<size_t>(n));
      for (int32_t y = 0; y < height; ++y) {
        const int32_t first = std::max(0, half - y), end = std::min(n, height - y + half);
        for (int32_t j = first; j < end; ++j) rows[size_t(j - first)] = &picture[size_t(y - half + j) * width];
        ConvolveRows(k.taps.data() + first, end - first, rows.data(), &out[size_t(y) * width], size_t(width),
                     first != 0 || end != n);
      }
      EXPECT_EQ(out, columns) << width << " x " << height;
    }
}

TEST(ConvolveLine, EndsExactValues) {
  // A step 0 -> 255 on a line of 5 with 5 taps: p = 0 sees taps 2..4 only.
  const Line k(2.0f);
  const std::vector<uint8_t> src = {0, 0, 255, 255, 255};
  const auto dst = k.Run(src, 5, 1);
  const auto& t = k.taps;
  EXPECT_EQ(dst[0], uint8_t(int(255.0f * t[4] / (t[2] + t[3] + t[4]) + 0.5f)));
  EXPECT_EQ(dst[4], 255);
  EXPECT_EQ(dst[2], uint8_t(int(k.table[2 * 256 + 255] + k.table[3 * 256 + 255] + k.table[4 * 256 + 255] + 0.5f)));
}

}  // namespace
