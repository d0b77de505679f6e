// Tone tables and unsharp-mask sharpening of 8- and 24-bit pictures.
// The tables are public: the render plug-in reads them directly.
#pragma once
#include <cstddef>

#include "platform/types.h"

namespace dc {

// t[v] = trunc(255 x (v / 255)^(1/g)); t[0] = 0, t[255] = 255.
void BuildGammaTable(float gamma, BYTE table[256]);

// Blurs a picture with the Gaussian kernel of `radius`, rows then columns.
// Row length = length / height; row padding (and any bytes after the last
// row) pass through unchanged. 1, or 0 with `output` untouched for a bad
// argument: bits per pixel other than 8 or 24, width or height 0 or less,
// rows shorter than their pixels, a null or short output.
INT BlurPicture(float radius, const BYTE* data, size_t length, INT width, INT height, INT bitsPerPixel, BYTE* output,
                size_t outputSize);

class ToneSharpenFilter {
 public:
  struct ChannelRecord {
    float Gain;
    INT Black1, White1, Black2, White2;
  };

  ToneSharpenFilter();
  virtual ~ToneSharpenFilter();

  // Index 0..3; index 3 resets all four tone tables and record 3.
  void ResetChannel(INT index);
  // Does nothing when any gamma is 0 or negative.
  void SetGamma(float first, float second, float third);
  void SetGreyGamma(float gamma);
  void SetContrast(float contrast, INT pivot);

  // Unsharp mask: out = trunc(p + amount x (p - blurred)), limited to
  // 0..255, every byte of every pixel. An 8-bit picture whose length is
  // width x height + 1024 carries a palette in front, which is skipped:
  // only the pixel bytes are written. 1, or 0 with the output untouched for
  // bits per pixel other than 8 or 24, a length other than
  // `expectedLength`, width or height 0, rows shorter than their pixels, or
  // a null or short output.
  INT Sharpen(float radius, float amount, const BYTE* data, size_t length, INT width, INT height, BYTE* output,
              size_t outputSize, size_t expectedLength, INT bitsPerPixel);

  ChannelRecord Channels[4];
  BYTE ToneTable[4][256];
  INT ToneTableOn[4];  // 0 = identity
  BYTE ContrastTable[256];
  INT ContrastTableOn;
  BYTE GammaTable[3][256];  // in the order of SetGamma's arguments
  INT GammaTableOn[3];      // 1 = built
  BYTE GreyGammaTable[256];
  INT GreyGammaTableOn;
};

}  // namespace dc
