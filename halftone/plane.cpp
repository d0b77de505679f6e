// The context and the dispatch of HalftonePlane to the method families.
#include <cstring>

#include "halftone/halftone.h"
#include "halftone/methods.h"
#include "halftone/screens.h"

HalftoneContext* InitHalftoneContext(HalftoneContext* context) {
  if (context == nullptr) return nullptr;
  // Clears header, matrix, toneTable and reserved in one pass before the tone table is refilled.
  std::memset(context, 0, sizeof *context);
  for (int i = 0; i < 256; ++i) context->toneTable[i] = static_cast<int16_t>(i);
  return context;
}

// The context owns no allocations, so there is nothing to release.
void ReleaseHalftoneContext(HalftoneContext*) {}

BOOL HalftonePlane(HalftoneContext* context, int32_t method, uint8_t* src, uint8_t* dst, uint32_t rows,
                   uint32_t dstWidth, uint32_t srcWidth, int32_t, int32_t) {
  // Only the columns both rows hold: dstWidth 100 with srcWidth 80 covers 80.
  const size_t width = dstWidth < srcWidth ? dstWidth : srcWidth;
  if (rows == 0 || width == 0 || src == nullptr || dst == nullptr) return TRUE;
  // The strides are the full row widths, not the covered width.
  const ht::PlaneArea area{src, dst, rows, width, srcWidth, dstWidth};
  switch (static_cast<HalftoneMethod>(method)) {
    case HalftoneMethod::ErrorDiffusion:
      ht::ErrorDiffusion(src, area);
      break;
    case HalftoneMethod::FixedThreshold:
      ht::FixedThreshold(area);
      break;
    case HalftoneMethod::Bayer4x4:
      ht::Bayer4x4(area);
      break;
    case HalftoneMethod::RotatedScreen:
      // Method 5 runs at a fixed 45 degrees through the public wrapper, which recomputes the same
      // covered area.
      RotatedScreenHalftone(context, src, srcWidth, rows, 45, dst, dstWidth);
      break;
    case HalftoneMethod::StuckiDiffusion:
      // Without room for its levels, the area is decided by method 2.
      if (!ht::StuckiDiffusion(area)) ht::FixedThreshold(area);
      break;
    case HalftoneMethod::NoOp:
      break;
    case HalftoneMethod::Screen35:
      // Method 8 uses n 35 and gain 0.05; method 9 below uses n 47 and gain 0.15.
      ht::CirculantScreen(area, 35, 0.05, &Screen35[0][0]);
      break;
    case HalftoneMethod::Screen47:
      ht::CirculantScreen(area, 47, 0.15, &Screen47[0][0]);
      break;
    // Catches code 3 and every code outside 1..9.
    default:
      ht::OrderedDither(area);
      break;
  }
  return TRUE;
}
