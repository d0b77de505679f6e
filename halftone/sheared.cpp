// Pushes three planes away from the levels of a sheared 6 x 6 screen.
#include <cstdlib>

#include "halftone/screens.h"

// For v at or above a positive level T the result is 255 once v reaches T + T/d + 0.5, else v
// raised by a tenth and rounded; below T it is 0 under T - T/d + 0.5, else v lowered by a tenth.
// Example with T = 20, d = 10: v = 21 gives 23, v = 23 gives 255, v = 18 gives 16. A zero v never
// takes the upper branch.
int32_t PushAgainstLevel(double v, double T, double d) {
  if (v >= T && v > 0) return v >= T + T / d + 0.5 ? 255 : static_cast<int32_t>(v + v / 10 + 0.5);
  return v < T - T / d + 0.5 ? 0 : static_cast<int32_t>(v - v / 10 + 0.5);
}

int32_t ShearedScreenPush(HalftoneContext*, const uint8_t* inA, const uint8_t* inB, const uint8_t* inC,
                          uint8_t* outA, uint8_t* outB, uint8_t* outC, int32_t width, int32_t height) {
  static constexpr int32_t S[6][6] = {{34, 27, 26, 12, 25, 30}, {21, 8, 9, 35, 6, 17}, {20, 29, 0, 3, 5, 14},
                                      {18, 7, 1, 2, 33, 16},    {15, 10, 31, 11, 4, 19}, {28, 13, 22, 24, 23, 32}};
  // Nothing is walked unless at least one input plane exists; a plane is written only when both
  // its input and its output are given.
  if (width <= 0 || height <= 0 || (inA == nullptr && inB == nullptr && inC == nullptr)) return 0;
  const bool a = inA != nullptr && outA != nullptr;
  const bool b = inB != nullptr && outB != nullptr;
  const bool c = inC != nullptr && outC != nullptr;
  // The screen origin sits at the bottom row, so rows inside the plane give negative offsets i -
  // oy.
  const int64_t w = width, h = height, ox = 0, oy = h;
  auto at = [&](int64_t x, int64_t y) { return size_t(y) * size_t(w) + size_t(x); };
  // The ranges run past the plane because the sheared targets x = j - q and y = i - q land outside
  // the loop indices; the bounds checks below drop what falls off.
  const int64_t iEnd = h + 2 * (w / 6);
  const int64_t jBegin = -(2 * (h / 6) + 1), jEnd = w + 2 * (h / 6);
  for (int64_t i = 0; i < iEnd; ++i) {
    for (int64_t j = jBegin; j < jEnd; ++j) {
      // Planes C and B share the walk; B shears twice as fast.
      for (int plane = 0; plane < 2; ++plane) {
        const bool isC = plane == 0;
        if (!(isC ? c : b) || i >= h) continue;
        const int64_t t = (i - oy) - (isC ? 1 : 2) * ((j - ox) / 6);
        const int64_t q = t / 6;
        const int64_t row = 5 - std::llabs(t) % 6;
        const int64_t x = j >= 0 ? j - q : j - q + 5;
        const int64_t column = j >= 0 ? std::llabs(j - ox) % 6 : 5 - std::llabs(j - ox) % 6;
        if (x < 0 || x >= w) continue;
        if (isC) {
          outC[at(x, i)] = static_cast<uint8_t>(PushAgainstLevel(inC[at(x, i)], S[row][column], 10));
        } else {
          // B is scaled to 0..36 first so it compares with the screen levels 0..35, e.g. 128
          // becomes 18.
          const int32_t v = inB[at(x, i)] * 36 / 255;
          outB[at(x, i)] = static_cast<uint8_t>(PushAgainstLevel(v, S[row][column], 15));
        }
      }
      if (a && j >= 0 && j < w) {
        const int64_t u = (j - ox) - (i - oy) / 6;
        const int64_t q = u / 6;
        const int64_t column = 5 - std::llabs(u) % 6;
        int64_t row, y;
        // Rows past the last whole band of six count the screen row the other way and shift five
        // further.
        if (i > 6 * (oy / 6)) {
          row = std::llabs(i - oy) % 6;
          y = i - q - 5;
        } else {
          row = 5 - std::llabs(i - oy) % 6;
          y = i - q;
        }
        if (y >= 0 && y < h) outA[at(j, y)] = static_cast<uint8_t>(PushAgainstLevel(inA[at(j, y)], S[row][column], 10));
      }
    }
  }
  // The result is always 0, whatever was written.
  return 0;
}
