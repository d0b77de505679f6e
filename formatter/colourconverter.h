// sRGB, CIE XYZ and CIE L*a*b* conversions of one colour, in doubles.
#pragma once
#include <array>
#include <cstdint>

#include "platform/types.h"

namespace fm {

class ColourConverter {
 public:
  using Vec = std::array<double, 3>;

  ColourConverter() = default;
  ~ColourConverter() { ReleaseColourConverter(); }
  ColourConverter(const ColourConverter&) = delete;
  ColourConverter& operator=(const ColourConverter&) = delete;

  // Drops the vectors; safe to call more than once.
  void ReleaseColourConverter();
  void SetRgb(uint8_t r, uint8_t g, uint8_t b);
  // Grey value of the stored colour from its L*; 0 without SetRgb.
  int RgbToLightness(uint8_t* out);
  // L*a*b* (lightness 0..1 in first[0], a* and b* in second[1..2]) to linear
  // sRGB, unclamped; the result lies in first when Adapt, else in second.
  ColourConverter& LabToLinearRgb(double* first, double* second);

  static double DecodeSrgb(double c);
  static double EncodeSrgb(double c);
  static double LabF(double t);
  static void XyzToLab(const double* xyz, double* lab);
  static void LabToXyz(const double* lab, double* xyz);
  static void MultiplyMatrix3(const double* m, const double* in, double* out);
  static void AdaptXyz(const double* in, double* out);
  static void LinearRgbToXyz(double* in, double* out);
  static void XyzToLinearRgb(const double* in, double* out);

  bool HasVectors() const { return hasVectors_; }
  const Vec& Rgb() const { return rgb_; }
  const Vec& Work() const { return work_; }
  bool Adapt() const { return adapt_; }
  int32_t Path() const { return path_; }

 private:
  Vec rgb_{};
  Vec work_{};
  bool hasVectors_ = false;
  bool adapt_ = false;
  int32_t path_ = 0;
};

}  // namespace fm
