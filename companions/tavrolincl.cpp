/*
 * Adjusts packed three-byte RGB pixels in place by brightness, contrast and saturation through
 * ColorAdjustmentN, while the other five entries only return 0. Built with TAVROLINCL_RECORDING,
 * each pixel visited updates one file-level record (a counter, the last input pixel and the last
 * three values), which ColourAdjustmentRecording hands out.
 */
#include "companions/tavrolincl.h"

#include <algorithm>

#include "platform/export.h"

namespace {
int Clamp(int v) { return std::clamp(v, 0, 255); }
#ifdef TAVROLINCL_RECORDING
ColourAdjustmentRecord g_record{};
#endif
}  // namespace

V350_EXPORT int32_t ColorAdjustmentN(uint8_t* pixels, int32_t count, signed char brightness, signed char contrast,
                                     signed char saturation) {
  for (int32_t i = 0; pixels && i < count; ++i) {
    uint8_t* p = pixels + 3 * i;
#ifdef TAVROLINCL_RECORDING
    // The record is updated before the all-zero skip, so neutral calls are counted too, once per
    // pixel.
    ++g_record.calls;
    std::copy(p, p + 3, g_record.lastIn);
    g_record.lastValues[0] = brightness;
    g_record.lastValues[1] = contrast;
    g_record.lastValues[2] = saturation;
#endif
    if (brightness == 0 && contrast == 0 && saturation == 0) continue;
    int v[3];
    // Example: channel 200 with brightness 10 and contrast 0 gives 72 * 100 / 100 + 128 + 2550 /
    // 100 = 225.
    for (int c = 0; c < 3; ++c) v[c] = Clamp((p[c] - 128) * (100 + contrast) / 100 + 128 + brightness * 255 / 100);
    int grey = (v[0] + v[1] + v[2]) / 3;
    for (int c = 0; c < 3; ++c) p[c] = uint8_t(Clamp(grey + (v[c] - grey) * (100 + saturation) / 100));
  }
  return 1;
}

V350_EXPORT int32_t GrayAdjustmentN() { return 0; }
V350_EXPORT int32_t GrayAdjustmentTRC() { return 0; }
V350_EXPORT int32_t StartRGBProfile() { return 0; }
V350_EXPORT int32_t ApplyRGBProfile() { return 0; }
V350_EXPORT int32_t EndRGBProfile() { return 0; }

#ifdef TAVROLINCL_RECORDING
V350_EXPORT ColourAdjustmentRecord* ColourAdjustmentRecording() { return &g_record; }
#endif
