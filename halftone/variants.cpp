// The three-channel halftoners and the routines that answer a constant.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "halftone/alloc.h"
#include "halftone/screens.h"

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<uint8_t, FreeDeleter>;

struct Screen {
  Block matrix;
  int32_t width = 0, height = 0;
};

// The three resource screens; false when one cannot be had.
bool LoadScreens(HalftoneContext* context, Screen (&screens)[3]) {
  for (int32_t k = 0; k < 3; ++k) {
    uint8_t* m = nullptr;
    int32_t maxLevel = 0;
    if (LoadResourceScreen(context, k, 0, &m, 0, &screens[k].width, &screens[k].height, &maxLevel) == 0) {
      std::free(m);
      return false;
    }
    screens[k].matrix.reset(m);
    if (screens[k].width <= 0 || screens[k].height <= 0) return false;
  }
  return true;
}

// Screens every channel of a 24-bit picture: 0xFF where p = 255 or the
// screen cell exceeds 255 - p.
void ScreenPicture(const uint8_t* src, uint8_t* dst, size_t rows, size_t width, const Screen (&screens)[3]) {
  for (size_t y = 0; y < rows; ++y) {
    for (size_t k = 0; k < 3; ++k) {
      const Screen& s = screens[k];
      const uint8_t* row = s.matrix.get() + (y % size_t(s.height)) * size_t(s.width);
      size_t c = 0;
      for (size_t x = 0; x < width; ++x) {
        const size_t i = (y * width + x) * 3 + k;
        const uint8_t p = src[i];
        dst[i] = p == 255 || row[c] > 255 - p ? 0xFF : 0x00;
        if (++c == size_t(s.width)) c = 0;
      }
    }
  }
}

bool FitsInt32(uint32_t v) { return v <= 0x7FFFFFFFu; }

// Screens a 24-bit picture in a frame turned by `turnIn` (0: not turned)
// and hands the result out turned by `turnOut`.
int32_t ScreenTurnedPicture(HalftoneContext* context, const uint8_t* src, uint8_t* dst, uint32_t rows, uint32_t width,
                            int32_t turnIn, int32_t turnOut) {
  if (src == nullptr || dst == nullptr || rows == 0 || width == 0) return 1;
  if (!FitsInt32(rows) || !FitsInt32(width)) return 0;
  Screen screens[3];
  if (!LoadScreens(context, screens)) return 0;
  const size_t pixels = size_t(rows) * width;  // both below 2^31
  const uint8_t* frame = src;
  uint32_t frameRows = rows, frameWidth = width;
  Block turnedSrc;
  if (turnIn != 0) {
    uint8_t* turned = nullptr;
    if (!RotateImage(context, src, int32_t(width), int32_t(rows), &turned, &frameWidth, &frameRows, 24, turnIn))
      return 0;
    turnedSrc.reset(turned);
    frame = turned;
  }
  Block result(static_cast<uint8_t*>(ht::Allocate(pixels, 3)));
  if (!result) return 0;
  ScreenPicture(frame, result.get(), frameRows, frameWidth, screens);
  uint8_t* back = nullptr;
  uint32_t bw = 0, bh = 0;
  if (!RotateImage(context, result.get(), int32_t(frameWidth), int32_t(frameRows), &back, &bw, &bh, 24, turnOut))
    return 0;
  Block owned(back);
  std::memcpy(dst, back, pixels * 3);
  return 1;
}

}  // namespace

int32_t HalftoneRgbScreens(HalftoneContext* context, int32_t, const uint8_t* src, uint8_t* dst, uint32_t rows,
                           uint32_t width, int32_t) {
  return ScreenTurnedPicture(context, src, dst, rows, width, 0, 2);
}

int32_t HalftoneRgbRotated(HalftoneContext* context, int32_t, const uint8_t* src, uint8_t* dst, uint32_t rows,
                           uint32_t width) {
  return ScreenTurnedPicture(context, src, dst, rows, width, 1, 3);
}

// Its screen slot is never filled, and an empty slot is not tiled.
int32_t ThresholdScreenSkeleton(HalftoneContext*, int32_t, const uint8_t*, uint8_t*, uint32_t, uint32_t) { return 1; }

int32_t NoOpZeroWithPointer(HalftoneContext*, int32_t, int32_t, void*) { return 0; }
BOOL NoOpTrue(HalftoneContext*, int32_t, int32_t, int32_t) { return TRUE; }
int32_t NoOpZero(HalftoneContext*, int32_t, int32_t) { return 0; }
