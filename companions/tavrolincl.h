// Stand-in for the outside colour adjustment library "TavrolinCL.dll".
//
// ColorAdjustmentN(pixels, count, brightness, contrast, saturation) adjusts
// count pixels of 3 bytes (R, G, B) in place. Values are -100..100; all
// three 0 leaves the pixels as they are. Otherwise, per channel v:
//   v = (v - 128) * (100 + contrast) / 100 + 128 + brightness * 255 / 100
// then, with grey g = (R + G + B) / 3 of the result,
//   v = g + (v - g) * (100 + saturation) / 100,
// each step in integers and limited to 0..255. Returns 1.
// The other five entries exist for binding only and return 0.
#pragma once
#include <cstdint>

extern "C" {
int32_t ColorAdjustmentN(uint8_t* pixels, int32_t count, signed char brightness, signed char contrast,
                         signed char saturation);
int32_t GrayAdjustmentN();
int32_t GrayAdjustmentTRC();
int32_t StartRGBProfile();
int32_t ApplyRGBProfile();
int32_t EndRGBProfile();
}

// The recording variant also exports this: every ColorAdjustmentN call.
struct ColourAdjustmentRecord {
  uint64_t calls;
  uint8_t lastIn[3];
  signed char lastValues[3];
};
extern "C" ColourAdjustmentRecord* ColourAdjustmentRecording();
