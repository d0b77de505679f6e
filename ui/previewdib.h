// The preview's pictures: a bounded BMP reader into 8-bit palette pictures
// (24-bit pictures reduced to 8 bits), the palette adjustment and gamma, and
// drawing. Every paint has its own picture; nothing here is process-wide.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/ui/raster.h"

namespace ui {

// Rows bottom-up, each padded to 4 bytes.
struct PalettePicture {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 8;        // 8 (palette) or 24 (before the reduction)
  int fileBits = 8;            // as the file had it: 4, 8 or 24
  RGBQUAD colours[256]{};      // the colour table (8 bits)
  int colourCount = 0;         // entries in use
  std::vector<uint8_t> pixels;
  size_t Stride() const { return (size_t(width) * size_t(bitsPerPixel) / 8 + 3) & ~size_t(3); }
};

constexpr int kMaxPictureSide = 16384;

// Reads a BMP of 4 or 8 bits (uncompressed, RLE4 or RLE8) or 24 bits with
// the platform's bitmap reader, which checks every bound against the data.
// On top of it: sides of 1..16384, top-down pictures and the run-length
// delta escape refused; any other compression code of a 4- or 8-bit picture
// is the run-length code of its depth, a 24-bit picture is read
// uncompressed. A run-length picture has at most plat::kMaxRlePixels.
// False for anything else.
bool ReadPreviewBmp(const uint8_t* data, size_t size, PalettePicture* out);
// The same for a file: read-only, never through a link, only a regular file.
bool LoadPreviewBmp(const std::filesystem::path& path, PalettePicture* out);

// The .bmp file of a DIB section with its colour table (`sectionColours`
// entries; a table of 256 fixed colours above 8 bits), bottom-up; false
// when the section's bits are missing or too few.
bool BitmapFileImage(const DIBSECTION& ds, const RGBQUAD* sectionTable, size_t sectionColours,
                     std::vector<uint8_t>* file);

// The reduction of a 24-bit picture to 8 bits on 15-bit colour codes.
bool ReduceTo8Bits(PalettePicture* picture);

// The palette adjustment, each value -100..100. With `colorAdjustmentN`
// every entry in use but pure white goes through it; else the built-in
// brightness, contrast and chroma steps.
using ColorAdjustmentFn = int32_t (*)(uint8_t* pixels, int32_t count, signed char brightness, signed char contrast,
                                      signed char saturation);
void AdjustPalette(PalettePicture* picture, int brightness, int contrast, int chroma, ColorAdjustmentFn colorAdjustmentN);
// The contrast table of the built-in adjustment.
void BuildContrastTable(int contrast, uint8_t table[256]);
// The chroma step on one entry (blue, green, red).
void AdjustChroma(RGBQUAD* entry, int chroma);
// Gamma {red, green, blue} of -100..100 over all 256 entries.
void ApplyPreviewGamma(PalettePicture* picture, int red, int green, int blue);
// Draws the picture into `dc`, its centre over a smaller client area.
void DrawPreview(HDC dc, const PalettePicture& picture, const RECT& client);

struct PreviewAdjustment;
struct PreviewGamma;
// One paint of a sample file into the control's client area: read, reduce,
// adjust, gamma, draw. Draws nothing for a file it cannot read. 1.
INT PaintSampleFile(const std::filesystem::path& file, HWND control, HDC dc, const PreviewAdjustment* adjust,
                    const PreviewGamma* gamma);

}  // namespace ui
