/*
 * Converts one 8-bit sRGB colour to a grey value taken from its CIE L*, and converts L*a*b* back
 * to linear RGB. The static helpers form a chain of steps: sRGB decode, a 3x3 matrix to XYZ, an
 * optional adaptation matrix, then the L*a*b* formulas against the white point below. The members
 * rgb_ and work_ are two scratch vectors that each step writes into in turn, so after a conversion
 * they hold intermediate values. path_ records which branch ran: 1 adapted, 2 not.
 */
#include "formatter/colourconverter.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kRgbToXyz[9] = {0.4124564, 0.3575761, 0.1804375,  //
                                 0.2126729, 0.7151522, 0.0721750,  //
                                 0.0193339, 0.1191920, 0.9503041};
constexpr double kXyzToRgb[9] = {3.2404542,  -1.5371385, -0.4985314,  //
                                 -0.9692660, 1.8760108,  0.0415560,   //
                                 0.0556434,  -0.2040259, 1.0572252};
// The identity matrix, so AdaptXyz copies its input unchanged.
constexpr double kAdapt[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// Reference white: illuminant A.
constexpr double kXn = 1.0985, kYn = 1.0, kZn = 0.35585;
// kKappa * kEpsilon is 8, which is why LabToXyz tests L > 8 for Y where it tests kEpsilon for X
// and Z.
constexpr double kEpsilon = 0.008856451679035631;
constexpr double kKappa = 903.2962962962963;

}  // namespace

namespace fm {

// Clears the vectors and the flag only; adapt_ and path_ keep their values.
void ColourConverter::ReleaseColourConverter() {
  rgb_ = {};
  work_ = {};
  hasVectors_ = false;
}

void ColourConverter::SetRgb(uint8_t r, uint8_t g, uint8_t b) {
  // Scales each channel to 0..1; work_ starts as a copy so both scratch vectors are defined.
  rgb_ = {r / 255.0, g / 255.0, b / 255.0};
  work_ = rgb_;
  hasVectors_ = true;
}

int ColourConverter::RgbToLightness(uint8_t* out) {
  if (!hasVectors_) return 0;
  int result;
  // Pure black and pure white skip the conversion and map straight to 0 and 255.
  if ((rgb_[0] == 0.0 && rgb_[1] == 0.0 && rgb_[2] == 0.0) || (rgb_[0] == 1.0 && rgb_[1] == 1.0 && rgb_[2] == 1.0)) {
    result = int(rgb_[0] * 255);
  } else {
    // Decodes rgb_ in place to linear values and writes XYZ into work_, so from here rgb_ no
    // longer holds the colour SetRgb stored.
    LinearRgbToXyz(rgb_.data(), work_.data());
    if (adapt_) {
      AdaptXyz(work_.data(), rgb_.data());
      XyzToLab(rgb_.data(), work_.data());
      rgb_[0] = work_[0] / 100;
      path_ = 1;
      // L* runs 0..100 and is scaled to 0..255 with +0.55 before truncation. Example: grey 128
      // decodes to about 0.2159 linear, Y is the same, fy is about 0.5999, L* is about 53.59, and
      // 0.5359 * 255 + 0.55 truncates to 137.
      result = int(rgb_[0] * 255 + 0.55);
    } else {
      XyzToLab(work_.data(), rgb_.data());
      work_[0] = rgb_[0] / 100;
      path_ = 2;
      result = int(work_[0] * 255 + 0.55);
    }
  }
  if (out) *out = uint8_t(result);
  return result;
}

ColourConverter& ColourConverter::LabToLinearRgb(double* first, double* second) {
  if (!first || !second) return *this;
  // first[0] holds lightness 0..1; second becomes the L*a*b* input, with L* on 0..100 and a* and
  // b* already in second[1..2].
  second[0] = first[0] * 100;
  LabToXyz(second, first);
  if (adapt_) {
    AdaptXyz(first, second);
    XyzToLinearRgb(second, first);
    path_ = 1;
  } else {
    XyzToLinearRgb(first, second);
    path_ = 2;
  }
  return *this;
}

// Inverse sRGB transfer: a linear segment up to 0.04045 and a 2.4 power above it.
double ColourConverter::DecodeSrgb(double c) { return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92; }

double ColourConverter::EncodeSrgb(double c) {
  // 0.41666... is 1/2.4, the inverse of DecodeSrgb's exponent.
  return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 0.4166666666666667) - 0.055;
}

double ColourConverter::LabF(double t) {
  // Linear up to kEpsilon and a cube root above it; the two pieces meet at t = kEpsilon.
  return t <= kEpsilon ? (kKappa * t + 16) / 116 : std::pow(t, 0.3333333333333333);
}

void ColourConverter::XyzToLab(const double* xyz, double* lab) {
  const double fx = LabF(xyz[0] / kXn), fy = LabF(xyz[1] / kYn), fz = LabF(xyz[2] / kZn);
  lab[0] = 116 * fy - 16;
  lab[1] = 500 * (fx - fy);
  lab[2] = 200 * (fy - fz);
}

void ColourConverter::LabToXyz(const double* lab, double* xyz) {
  const double L = lab[0];
  const double fy = (L + 16) / 116;
  const double fx = lab[1] / 500 + fy;
  const double fz = fy - lab[2] / 200;
  const double fx3 = fx * fx * fx, fy3 = fy * fy * fy, fz3 = fz * fz * fz;
  xyz[0] = kXn * (fx3 > kEpsilon ? fx3 : (116 * fx - 16) / kKappa);
  xyz[1] = kYn * (L > 8 ? fy3 : L / kKappa);
  xyz[2] = kZn * (fz3 > kEpsilon ? fz3 : (116 * fz - 16) / kKappa);
}

void ColourConverter::MultiplyMatrix3(const double* m, const double* in, double* out) {
  double r[3];
  // Row-major: out[i] is row i of m times in.
  for (int i = 0; i < 3; ++i) r[i] = m[i * 3] * in[0] + m[i * 3 + 1] * in[1] + m[i * 3 + 2] * in[2];
  // The results go through r first, so out may be the same array as in.
  std::memcpy(out, r, sizeof r);
}

void ColourConverter::AdaptXyz(const double* in, double* out) { MultiplyMatrix3(kAdapt, in, out); }

void ColourConverter::LinearRgbToXyz(double* in, double* out) {
  // Decodes in place, overwriting the caller's values with linear ones.
  for (int i = 0; i < 3; ++i) in[i] = DecodeSrgb(in[i]);
  MultiplyMatrix3(kRgbToXyz, in, out);
}

void ColourConverter::XyzToLinearRgb(const double* in, double* out) { MultiplyMatrix3(kXyzToRgb, in, out); }

}  // namespace fm
