// The methods behind HalftonePlane. Each decides columns 0..W-1 of rows
// 0..rows-1; rows of src and dst lie srcStride and dstStride bytes apart.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ht {

struct PlaneArea {
  const uint8_t* src;
  uint8_t* dst;
  size_t rows;
  size_t width;  // covered width W
  size_t srcStride;
  size_t dstStride;
};

void ErrorDiffusion(uint8_t* src, const PlaneArea& area);
void FixedThreshold(const PlaneArea& area);
void Bayer4x4(const PlaneArea& area);
// False when the working levels cannot be allocated.
bool StuckiDiffusion(const PlaneArea& area);
void OrderedDither(const PlaneArea& area);
void CirculantScreen(const PlaneArea& area, int32_t n, double gain, const int32_t* matrix);
void RotatedScreen(const PlaneArea& area, int32_t angle);

// Level of a sample on method 6's 0..144 scale.
int32_t StuckiLevel(uint8_t v);

// Applies an 8-bit lookup table to every covered sample.
void MapSamples(const PlaneArea& area, const uint8_t (&table)[256]);

}  // namespace ht
