// Halftoning engine: binarises one 8-bit plane by a method code.
// Samples: 0 darkest (full ink), 255 lightest. Results: 0x00 ink, 0xFF no ink.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/bitmap.h"
#include "platform/types.h"

struct HalftoneContext {
  BITMAPINFOHEADER header;       // picture header read by the blur helpers
  int32_t matrix[64][64];        // read by nothing
  int16_t toneTable[256];        // built and applied by the tone helpers
  uint64_t reserved;             // zero
};
static_assert(sizeof(HalftoneContext) == 16944);
static_assert(offsetof(HalftoneContext, header) == 0);
static_assert(offsetof(HalftoneContext, matrix) == 40);
static_assert(offsetof(HalftoneContext, toneTable) == 16424);
static_assert(offsetof(HalftoneContext, reserved) == 16936);

// Method codes. HalftonePlane takes the code as int32_t; every code outside
// 1..9 runs OrderedDither.
enum class HalftoneMethod : int32_t {
  ErrorDiffusion = 1,
  FixedThreshold = 2,
  OrderedDither = 3,
  Bayer4x4 = 4,
  RotatedScreen = 5,
  StuckiDiffusion = 6,
  NoOp = 7,
  Screen35 = 8,
  Screen47 = 9,
};

// Zeroes the whole context and sets the tone table to the identity.
// Returns the same pointer.
HalftoneContext* InitHalftoneContext(HalftoneContext* context);
void ReleaseHalftoneContext(HalftoneContext* context);

// Halftones columns 0..min(dstWidth, srcWidth)-1 of rows 0..rows-1; rows
// are srcWidth and dstWidth bytes apart. Method 1 writes its diffused
// values back into src. The trailing integers are not read. Always TRUE.
BOOL HalftonePlane(HalftoneContext* context, int32_t method, uint8_t* src, uint8_t* dst, uint32_t rows,
                   uint32_t dstWidth, uint32_t srcWidth, int32_t firstLine, int32_t param);
