/*
 * Checks ColourConverter's conversion of an RGB colour to an 8-bit lightness, which path each
 * colour takes, and its Lab to linear RGB conversion. It also checks the sRGB decode and encode
 * helpers and LabF, that SetRgb replaces an earlier colour, and that the vectors can be released
 * more than once.
 */
#include "formatter/colourconverter.h"

#include <gtest/gtest.h>

namespace {

using fm::ColourConverter;

TEST(ColourConverterTest, LightnessOfColours) {
  struct Case {
    uint8_t r, g, b;
    int grey;
    int path;  // 0: the short cut
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},     {255, 255, 255, 255, 0}, {255, 255, 254, 255, 2}, {128, 128, 128, 137, 2},
      {255, 0, 0, 136, 2}, {0, 255, 0, 224, 2},     {0, 0, 255, 82, 2},      {1, 1, 1, 1, 2},
  };
  for (const Case& c : cases) {
    ColourConverter conv;
    conv.SetRgb(c.r, c.g, c.b);
    // Preset to 0x77 so the check sees that the result was written.
    uint8_t out = 0x77;
    EXPECT_EQ(conv.RgbToLightness(&out), c.grey) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(out, c.grey);
    EXPECT_EQ(conv.Path(), c.path);
  }
  // L* of mid grey is about 53.59: it stays in the work vector.
  ColourConverter conv;
  conv.SetRgb(128, 128, 128);
  // A null output pointer is accepted; the L* value stays in Work().
  conv.RgbToLightness(nullptr);
  EXPECT_NEAR(conv.Work()[0] * 100, 53.59, 0.01);
}

TEST(ColourConverterTest, LabWhiteIsIlluminantAInLinearRgb) {
  ColourConverter conv;
  double first[3] = {1.0, 0, 0}, second[3] = {0, 0, 0};
  conv.LabToLinearRgb(first, second);
  EXPECT_NEAR(second[0], 1.8451, 1e-4);
  EXPECT_NEAR(second[1], 0.8261, 1e-4);
  EXPECT_NEAR(second[2], 0.2333, 1e-4);
  EXPECT_EQ(conv.Path(), 2);
}

TEST(ColourConverterTest, HelpersAndLifecycle) {
  // 0.04045 lies on the linear part of the sRGB decode curve.
  EXPECT_DOUBLE_EQ(ColourConverter::DecodeSrgb(0.04045), 0.04045 / 12.92);
  EXPECT_NEAR(ColourConverter::EncodeSrgb(ColourConverter::DecodeSrgb(0.5)), 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(ColourConverter::LabF(0.001), (903.2962962962963 * 0.001 + 16) / 116);

  ColourConverter conv;
  uint8_t out = 9;
  // Before any SetRgb the call returns 0 and leaves out untouched.
  EXPECT_EQ(conv.RgbToLightness(&out), 0);  // no colour yet: nothing read
  EXPECT_EQ(out, 9);
  conv.SetRgb(10, 20, 30);
  conv.SetRgb(128, 128, 128);  // replaces the first colour
  EXPECT_EQ(conv.RgbToLightness(&out), 137);
  conv.ReleaseColourConverter();
  // A second release is accepted, and afterwards no vectors remain.
  conv.ReleaseColourConverter();
  EXPECT_FALSE(conv.HasVectors());
}

}  // namespace
