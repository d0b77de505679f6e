#include "drivercommon/tonefilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "drivercommon/filterkernel.h"

namespace dc {
namespace {

TEST(ToneSharpenFilter, GammaTables) {
  ToneSharpenFilter f;
  // The constructor's 1.23 tables, the grey table included.
  for (const BYTE* t : {f.GammaTable[0], f.GammaTable[1], f.GammaTable[2], f.GreyGammaTable}) {
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[1], 2);
    EXPECT_EQ(t[2], 4);
    EXPECT_EQ(t[128], 145);
    EXPECT_EQ(t[255], 255);
  }
  EXPECT_EQ(f.GreyGammaTableOn, 1);
  EXPECT_EQ(f.ContrastTableOn, 0);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(f.ContrastTable[v], v);

  f.SetGamma(1, 1, 1);
  for (int i = 0; i < 3; ++i)
    for (int v = 0; v < 256; ++v) ASSERT_EQ(f.GammaTable[i][v], v);

  // Every gamma the settings can give ((value x 0.8 + 100) / 100) ends at 255.
  for (int s = -100; s <= 100; ++s) {
    const float g = (float(s) * 0.8f + 100.0f) / 100.0f;
    BYTE t[256];
    BuildGammaTable(g, t);
    ASSERT_EQ(t[255], 255) << s;
    ASSERT_EQ(t[0], 0) << s;
  }

  // A gamma of 0 or below changes nothing.
  f.SetGamma(2, 0, 2);
  f.SetGamma(2, 2, -1);
  for (int v = 0; v < 256; ++v) ASSERT_EQ(f.GammaTable[0][v], v);
}

TEST(ToneSharpenFilter, ResetChannel) {
  ToneSharpenFilter f;
  for (int i = 0; i < 4; ++i) {
    f.ToneTable[i][10] = 99;
    f.ToneTableOn[i] = 1;
    f.Channels[i].Gain = 3;
  }
  f.ResetChannel(1);
  EXPECT_EQ(f.ToneTable[1][10], 10);
  EXPECT_EQ(f.ToneTableOn[1], 0);
  EXPECT_EQ(f.Channels[1].Gain, 1.0f);
  EXPECT_EQ(f.ToneTable[0][10], 99);
  // Index 3 resets all four tables, but only its own record.
  f.ResetChannel(3);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.ToneTable[i][10], 10);
    EXPECT_EQ(f.ToneTableOn[i], 0);
  }
  EXPECT_EQ(f.Channels[0].Gain, 3.0f);
  EXPECT_EQ(f.Channels[3].Gain, 1.0f);
  EXPECT_EQ(f.Channels[3].White2, 255);
}

// Rows padded to 4 bytes, as Windows bitmaps are.
size_t RowLength(int width, int bpp) { return size_t((width * bpp + 31) / 32 * 4); }

TEST(ToneSharpenFilter, UniformPictureUnchangedAndPaddingKept) {
  ToneSharpenFilter f;
  for (int bpp : {8, 24}) {
    const int width = 13, height = 7;
    const size_t row = RowLength(width, bpp);
    std::vector<BYTE> picture(row * height);
    for (int y = 0; y < height; ++y)
      for (size_t i = 0; i < row; ++i)
        picture[y * row + i] = i < size_t(width * bpp / 8) ? BYTE(bpp == 8 ? 77 : 40 + (i % 3) * 60) : BYTE(0xEE - y);
    std::vector<BYTE> out(picture.size(), 0);
    ASSERT_EQ(f.Sharpen(5.0f, 0.3f, picture.data(), picture.size(), width, height, out.data(), out.size(),
                        picture.size(), bpp),
              1);
    EXPECT_EQ(out, picture) << bpp;
  }
}

TEST(ToneSharpenFilter, SharpenMatchesUnsharpMask) {
  // A 24-bit picture with a bright square: compare with p + a (p - blur).
  const int width = 20, height = 16, bpp = 24;
  const size_t row = RowLength(width, bpp);
  std::vector<BYTE> picture(row * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) picture[y * row + x * 3 + c] = (x > 6 && x < 13 && y > 4 && y < 11) ? 200 : 60;
  std::vector<BYTE> blurred(picture.size());
  ASSERT_EQ(BlurPicture(5.0f, picture.data(), picture.size(), width, height, bpp, blurred.data(), blurred.size()), 1);
  ToneSharpenFilter f;
  std::vector<BYTE> out(picture.size());
  ASSERT_EQ(f.Sharpen(5.0f, 0.3f, picture.data(), picture.size(), width, height, out.data(), out.size(),
                      picture.size(), bpp),
            1);
  int checked = 0;
  for (size_t i = 0; i < picture.size(); ++i) {
    if (i % row >= size_t(width * 3)) continue;
    const float v = float(picture[i]) + 0.3f * (float(picture[i]) - float(blurred[i]));
    // Only values away from integer boundaries.
    if (std::fabs(v - std::round(v)) < 0.05f) continue;
    const int want = v <= 0 ? 0 : v >= 255 ? 255 : int(v);
    ASSERT_EQ(out[i], want) << i;
    ++checked;
  }
  EXPECT_GT(checked, 100);
  // In place gives the same bytes.
  std::vector<BYTE> inPlace = picture;
  ASSERT_EQ(f.Sharpen(5.0f, 0.3f, inPlace.data(), inPlace.size(), width, height, inPlace.data(), inPlace.size(),
                      inPlace.size(), bpp),
            1);
  EXPECT_EQ(inPlace, out);
  // Near the edge of the square the picture was sharpened: brighter inside.
  EXPECT_GT(out[7 * row + 7 * 3], 200);
  EXPECT_LT(out[7 * row + 6 * 3], 60);
}

// Every byte, limits included, is the single-precision formula over the
// blur, whatever the row length (padded rows, widths that are not a
// multiple of a vector).
TEST(ToneSharpenFilter, SharpenIsTheFormulaOverTheBlurEveryByte) {
  const int width = 37, height = 23, bpp = 24;
  const size_t row = RowLength(width, bpp);
  std::vector<BYTE> picture(row * height);
  uint32_t seed = 777;
  for (auto& b : picture) b = BYTE((seed = seed * 1103515245u + 12345u) >> 23);
  std::vector<BYTE> blurred(picture.size());
  ASSERT_EQ(BlurPicture(5.0f, picture.data(), picture.size(), width, height, bpp, blurred.data(), blurred.size()), 1);
  // Amounts as the plug-in makes them (sharpness / 10), beyond the limits
  // too: a fused multiply-add rounds some of these differently.
  for (int tenths = -30; tenths <= 30; ++tenths) {
    const float amount = float(tenths) / 10.0f;
    ToneSharpenFilter f;
    std::vector<BYTE> out(picture.size());
    ASSERT_EQ(f.Sharpen(5.0f, amount, picture.data(), picture.size(), width, height, out.data(), out.size(),
                        picture.size(), bpp),
              1);
    for (size_t i = 0; i < picture.size(); ++i) {
      if (i % row >= size_t(width * 3)) {
        ASSERT_EQ(out[i], picture[i]) << "padding " << i;
        continue;
      }
      const float v = float(picture[i]) + amount * (float(picture[i]) - float(blurred[i]));
      const int want = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : int(v);
      ASSERT_EQ(out[i], want) << "amount " << amount << " byte " << i;
    }
  }
}

// The plain sharpen: every row through ConvolveLine, then every column of
// that (one call down the picture), then the formula byte by byte.
std::vector<BYTE> PlainSharpen(float radius, float amount, const std::vector<BYTE>& picture, int width, int height,
                               int bpp) {
  const std::vector<float> taps = MakeGaussianKernel(radius), table = MakeKernelProducts(taps);
  const int32_t n = int32_t(taps.size());
  const size_t row = picture.size() / size_t(height), pixels = size_t(width) * size_t(bpp / 8);
  std::vector<BYTE> along(picture), blurred(picture.size());
  for (int y = 0; y < height; ++y)
    ConvolveLine(table.data(), taps.data(), n, &picture[y * row], &along[y * row], width, bpp / 8);
  ConvolveLine(table.data(), taps.data(), n, along.data(), blurred.data(), height, int32_t(row));
  std::vector<BYTE> out(picture);
  for (size_t i = 0; i < picture.size(); ++i) {
    if (i % row >= pixels) continue;
    const float v = float(picture[i]) + amount * (float(picture[i]) - float(blurred[i]));
    out[i] = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : BYTE(int(v));
  }
  return out;
}

// Widths and heights around the kernel (11 taps at radius 5), the rows
// taken several at a time and the vector blocks with their tails; sharp
// and flat content, amounts that hit both limits, a huge one and NaN.
TEST(ToneSharpenFilter, SharpenEqualsThePlainRowsThenColumns) {
  const float amounts[] = {0.3f, -3.0f, 3.0f, 1e30f, std::nanf("")};
  for (float radius : {5.0f, 2.0f, 0.0f})
    for (int bpp : {24, 8})
      for (int width : {1, 5, 6, 11, 12, 16, 43, 129, 700})
        for (int height : {1, 3, 10, 11, 13, 17, 18, 19, 26, 40}) {
          const size_t row = RowLength(width, bpp);
          std::vector<BYTE> picture(row * size_t(height) + 3);  // and bytes after the last row
          uint32_t seed = uint32_t(width * 131 + height);
          for (size_t i = 0; i < picture.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            // Noise in the top half, hard black and white edges below.
            picture[i] = i < picture.size() / 2 ? BYTE(seed >> 24) : (seed >> 30) & 1 ? 255 : 0;
          }
          for (float amount : amounts) {
            ToneSharpenFilter f;
            std::vector<BYTE> out(picture.size(), 0xA5);
            ASSERT_EQ(f.Sharpen(radius, amount, picture.data(), picture.size() - 3, width, height, out.data(),
                                out.size(), picture.size() - 3, bpp),
                      1);
            std::vector<BYTE> body(picture.begin(), picture.end() - 3);
            std::vector<BYTE> want = PlainSharpen(radius, amount, body, width, height, bpp);
            want.insert(want.end(), 3, 0xA5);
            ASSERT_EQ(out, want) << "radius " << radius << " bpp " << bpp << " " << width << " x " << height
                                 << " amount " << amount;
          }
        }
}

// Columns of bytes whose sum in tap order, in single precision, rounds
// otherwise than the exact sum: found by search, `count` of them.
std::vector<std::vector<BYTE>> ColumnsRoundedOtherwise(const std::vector<float>& taps, size_t count) {
  std::vector<std::vector<BYTE>> found;
  std::vector<BYTE> v(taps.size());
  uint32_t seed = 2024;
  while (found.size() < count) {
    for (auto& b : v) b = BYTE((seed = seed * 1103515245u + 12345u) >> 24);
    for (int last = 0; last < 256 && found.size() < count; ++last) {
      v.back() = BYTE(last);
      float a = taps[0] * float(v[0]);
      double exact = double(taps[0]) * v[0];  // exact: 24 + 8 bits a product, a few more for the sum
      for (size_t j = 1; j < taps.size(); ++j) {
        a += taps[j] * float(v[j]);
        exact += double(taps[j]) * v[j];
      }
      if (int(a + 0.5f) != int(std::floor(exact + 0.5))) found.push_back(v);
    }
  }
  return found;
}

// Pictures whose blurred rows hold columns that sit on a rounding point:
// vertical stripes 32 pixels wide, each of one value a row (the blur along
// keeps that value away from the stripe's edges), the rows taken so that
// several output rows' column taps read a column found above. Kernels of 9,
// 11 and 13 taps, all rows through the column pass in integers.
TEST(ToneSharpenFilter, SharpenAtRoundingPointsEqualsThePlainRowsThenColumns) {
  for (float radius : {4.0f, 5.0f, 6.0f}) {
    const std::vector<float> taps = MakeGaussianKernel(radius);
    const size_t n = taps.size();
    const auto columns = ColumnsRoundedOtherwise(taps, 8);
    for (int bpp : {24, 8}) {
      const int stripes = 12, width = stripes * 32, height = 45;
      const size_t row = RowLength(width, bpp), bytes = size_t(bpp / 8);
      std::vector<BYTE> picture(row * size_t(height));
      for (int s = 0; s < stripes; ++s)
        for (size_t ch = 0; ch < bytes; ++ch) {
          std::vector<BYTE> value(static_cast<size_t>(height));
          uint32_t seed = uint32_t(s * 7 + int(ch));
          for (auto& v : value) v = BYTE((seed = seed * 1103515245u + 12345u) >> 24);
          // Output rows n / 2, n / 2 + n, ... read rows k n .. k n + n - 1.
          for (size_t k = 0; (k + 1) * n <= size_t(height); ++k)
            std::copy(columns[(size_t(s) * bytes + ch + k) % columns.size()].begin(),
                      columns[(size_t(s) * bytes + ch + k) % columns.size()].end(), value.begin() + k * n);
          for (int y = 0; y < height; ++y)
            for (size_t x = size_t(s) * 32; x < size_t(s + 1) * 32; ++x)
              picture[size_t(y) * row + x * bytes + ch] = value[size_t(y)];
        }
      for (float amount : {0.3f, -3.0f, 1e30f, std::nanf("")}) {
        ToneSharpenFilter f;
        std::vector<BYTE> out(picture.size());
        ASSERT_EQ(f.Sharpen(radius, amount, picture.data(), picture.size(), width, height, out.data(), out.size(),
                            picture.size(), bpp),
                  1);
        EXPECT_EQ(out, PlainSharpen(radius, amount, picture, width, height, bpp))
            << "radius " << radius << " bpp " << bpp << " amount " << amount;
      }
    }
  }
}

// Pictures whose rows repeat one pixel (bytes 0 and 255), the same on
// every row or in stripes of three rows, or whose rows are all one ramp,
// with one byte flipped or nudged by one: the column blocks whose rows are
// all equal, or each repeat their pixel, are taken the short way (and a
// source row that repeats its pixel as well gives its output from one
// pixel); a block whose rows differ by a byte at its edge (a row of its
// taps' reach, the first or last byte) is summed, and a nudged byte leaves
// the blur repeating while its source row does not.
TEST(ToneSharpenFilter, SharpenOfRepeatingRowsButForOneByteEqualsThePlainRowsThenColumns) {
  const int height = 30;
  // Eight rows at a time from row 5 read rows 0..17 and 8..25.
  const int changedRows[] = {0, 7, 8, 12, 17, 18, 25, 29};
  enum Base { kPixels, kStripes, kRamp };
  for (int bpp : {24, 8})
    for (Base kind : {kPixels, kStripes, kRamp}) {
      const int width = bpp == 24 ? 64 : 192;
      const size_t row = RowLength(width, bpp), bytes = size_t(bpp / 8);
      std::vector<BYTE> base(row * height);
      for (int y = 0; y < height; ++y)
        for (size_t i = 0; i < row; ++i)
          base[size_t(y) * row + i] = kind == kRamp ? BYTE(i * 7)
                                      : ((i % bytes) + (kind == kStripes ? y / 3 : 0)) % 2 ? 255 : 0;
      for (bool nudge : {false, true})
        for (int y : changedRows)
          for (size_t x = 0; x < row; ++x) {
            std::vector<BYTE> picture = base;
            BYTE& b = picture[size_t(y) * row + x];
            b = nudge ? BYTE(b < 128 ? b + 1 : b - 1) : BYTE(255 - b);
            ToneSharpenFilter f;
            std::vector<BYTE> out(picture.size());
            ASSERT_EQ(f.Sharpen(5.0f, 0.3f, picture.data(), picture.size(), width, height, out.data(), out.size(),
                                picture.size(), bpp),
                      1);
            ASSERT_EQ(out, PlainSharpen(5.0f, 0.3f, picture, width, height, bpp))
                << "bpp " << bpp << " base " << kind << " nudge " << nudge << " at " << x << ", " << y;
          }
    }
}

TEST(ToneSharpenFilter, PaletteSkippedForEightBit) {
  const int width = 8, height = 4;
  std::vector<BYTE> data(1024 + width * height);
  for (size_t i = 0; i < 1024; ++i) data[i] = BYTE(i);
  for (int i = 0; i < width * height; ++i) data[1024 + i] = BYTE(i % width < 4 ? 30 : 220);
  std::vector<BYTE> out(width * height + 16, 0x5A);
  ToneSharpenFilter f;
  ASSERT_EQ(f.Sharpen(5.0f, 0.3f, data.data(), data.size(), width, height, out.data(), out.size(), data.size(), 8),
            1);
  // Only the pixel bytes were written, at the start of the output.
  EXPECT_EQ(out[width * height], 0x5A);
  EXPECT_LT(out[3], 30);
  EXPECT_GT(out[4], 220);
}

TEST(ToneSharpenFilter, RefusedInputLeavesOutputUntouched) {
  ToneSharpenFilter f;
  const int width = 6, height = 5;
  std::vector<BYTE> picture(RowLength(width, 24) * height, 100);
  std::vector<BYTE> out(picture.size(), 0x33);
  const auto untouched = out;
  struct Case {
    const char* what;
    size_t length, expected, outSize;
    int width, height, bpp;
  } cases[] = {
      {"16-bit", picture.size(), picture.size(), out.size(), width, height, 16},
      {"length mismatch", picture.size(), picture.size() + 1, out.size(), width, height, 24},
      {"height 0", picture.size(), picture.size(), out.size(), width, 0, 24},
      {"width 0", picture.size(), picture.size(), out.size(), 0, height, 24},
      {"short output", picture.size(), picture.size(), out.size() - 1, width, height, 24},
      {"rows shorter than pixels", picture.size(), picture.size(), out.size(), width * 2, height, 24},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f.Sharpen(5.0f, 0.3f, picture.data(), c.length, c.width, c.height, out.data(), c.outSize, c.expected,
                        c.bpp),
              0)
        << c.what;
    EXPECT_EQ(out, untouched) << c.what;
  }
  EXPECT_EQ(f.Sharpen(5.0f, 0.3f, picture.data(), picture.size(), width, height, nullptr, 100, picture.size(), 24), 0);
  EXPECT_EQ(BlurPicture(5.0f, picture.data(), picture.size(), width, height, 24, out.data(), out.size() - 1), 0);
  EXPECT_EQ(out, untouched);
}

}  // namespace
}  // namespace dc
