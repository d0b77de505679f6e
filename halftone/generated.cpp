// Screens computed on demand: line screens, Bayer matrices, the cell-area
// skeleton.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "halftone/alloc.h"
#include "halftone/provider.h"
#include "halftone/screens.h"

namespace {

// A line screen: one base row (rows rotated right by `shift`) or a pair of
// base rows (pairs rotated right by `shift`). Levels as delivered.
struct LineScreen {
  // Side of the square screen and the length of every base row; the working buffers below are 26 x
  // 26, so n must stay at 26 or less.
  int32_t n;
  int32_t shift;
  const uint8_t* row0;
  const uint8_t* row1;  // null for a single base row
};

// Single base rows of 13, 9 and 26 entries hold each level 0..n-1 exactly once, and each pair of
// 10-entry rows together holds 0..19 once.
constexpr uint8_t kBase13[] = {0, 2, 4, 6, 7, 9, 11, 12, 10, 8, 5, 3, 1};
constexpr uint8_t kBase9[] = {0, 2, 4, 6, 8, 7, 5, 3, 1};
constexpr uint8_t kBase26[] = {0,  2,  4,  6,  7,  9,  11, 14, 16, 18, 20, 22, 24,
                               25, 23, 21, 19, 17, 15, 13, 12, 10, 8,  5,  3,  1};
// Five steps of 63 rather than ranked levels, used as a 5 x 5 screen shifted by one per row.
constexpr uint8_t kSteps[] = {0, 63, 126, 189, 252};
constexpr uint8_t kPair1a[] = {3, 7, 10, 14, 19, 16, 13, 8, 4, 1};
constexpr uint8_t kPair1b[] = {11, 15, 18, 17, 12, 9, 5, 0, 2, 6};
constexpr uint8_t kPair2a[] = {1, 4, 8, 13, 16, 19, 14, 10, 7, 3};
constexpr uint8_t kPair2b[] = {6, 2, 0, 5, 9, 12, 17, 18, 15, 11};

// Remainder folded into 0..n-1, because % keeps the sign of v: Mod(-4, 13) is -4 + 13 = 9.
int32_t Mod(int64_t v, int32_t n) {
  int64_t m = v % n;
  return static_cast<int32_t>(m < 0 ? m + n : m);
}

// Builds the n x n screen M, turns it a quarter and hands it to DeliverMatrix; width and height
// are written only for a known screen, while a null screen goes out as a zero-byte delivery.
int32_t DeliverLineScreen(const LineScreen* screen, uint8_t** matrix, int32_t capacity, int32_t* width,
                          int32_t* height) {
  if (width == nullptr || height == nullptr || matrix == nullptr) return 0;
  if (screen == nullptr) return ht::DeliverMatrix(nullptr, 0, matrix, capacity);
  const int32_t n = screen->n;
  *width = n;
  *height = n;
  // M[r][c] from the base rows, delivered turned: out[r][c] = M[c][n-1-r].
  uint8_t m[26][26];
  for (int32_t r = 0; r < n; ++r)
    for (int32_t c = 0; c < n; ++c) {
      // Single row: row r is row0 rotated right by shift * r, so with n 13 and shift 4, M[1][0] =
      // row0[Mod(-4, 13)] = row0[9] = 8. Pair: rows 2k and 2k+1 take row0 and row1, both rotated
      // by shift * k.
      if (screen->row1 == nullptr)
        m[r][c] = screen->row0[Mod(int64_t{c} - int64_t{screen->shift} * r, n)];
      else
        m[r][c] = (r % 2 == 0 ? screen->row0 : screen->row1)[Mod(int64_t{c} - int64_t{screen->shift} * (r / 2), n)];
    }
  uint8_t out[26 * 26];
  for (int32_t r = 0; r < n; ++r)
    for (int32_t c = 0; c < n; ++c) out[r * n + c] = m[c][n - 1 - r];
  return ht::DeliverMatrix(out, size_t(n) * size_t(n), matrix, capacity);
}

}  // namespace

// Types 0..3 pick a screen from the table; any other type delivers nothing but still returns
// DeliverMatrix's result. The context and the third integer are not read.
int32_t GenerateLineScreens13(HalftoneContext*, int32_t type, int32_t, uint8_t** matrix, int32_t capacity,
                              int32_t* width, int32_t* height) {
  static constexpr LineScreen kScreens[] = {
      {13, 4, kBase13, nullptr}, {9, 7, kBase9, nullptr}, {9, 2, kBase9, nullptr}, {5, 1, kSteps, nullptr}};
  return DeliverLineScreen(type >= 0 && type < 4 ? &kScreens[type] : nullptr, matrix, capacity, width, height);
}

int32_t GenerateLineScreens26(HalftoneContext*, int32_t type, int32_t, uint8_t** matrix, int32_t capacity,
                              int32_t* width, int32_t* height) {
  static constexpr LineScreen kScreens[] = {
      {26, 5, kBase26, nullptr}, {10, 6, kPair1a, kPair1b}, {10, 4, kPair2a, kPair2b}, {5, 1, kSteps, nullptr}};
  return DeliverLineScreen(type >= 0 && type < 4 ? &kScreens[type] : nullptr, matrix, capacity, width, height);
}

// Doubles value count-1 times in unsigned arithmetic, so bits pushed past the top are lost and 33
// or more doublings give 0; value 2 with count 3 gives 8, and count 1 or less returns value
// unchanged.
int32_t PowerOfTwoShift(HalftoneContext*, int32_t value, int32_t count) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int32_t i = 1; i < count && i <= 32; ++i) v <<= 1;
  return static_cast<int32_t>(v);
}

// Takes the n x n matrix in the top-left corner, n = 2^level, and fills all four n x n quadrants
// of a 2n x 2n matrix, so storage needs 2n rows. Each entry is read before it is overwritten, and
// the other three quadrants lie outside the area being read.
void ExpandBayer(HalftoneContext* context, int32_t (*storage)[64], int32_t level) {
  if (storage == nullptr || level < 1 || level > 5) return;
  const int32_t n = PowerOfTwoShift(context, 2, level);
  for (int32_t r = 0; r < n; ++r)
    for (int32_t c = 0; c < n; ++c) {
      // Entry e becomes 4e, 4e+3, 4e+2 and 4e+1 in the four quadrants: the level-1 entry 2 at
      // (0,1) yields 8 at (0,1), 11 at (2,1), 10 at (0,3) and 9 at (2,3).
      const int32_t m = storage[r][c] * 4;
      storage[r][c] = m;
      storage[r + n][c] = m + 3;
      storage[r][c + n] = m + 2;
      storage[r + n][c + n] = m + 1;
    }
}

// Fills the top-left 2^level x 2^level corner with 0..4^level-1 by building level 1 and expanding
// once per level; level 6 fills all 64 x 64. Levels outside 1..6 return storage unchanged.
int32_t (*BayerMatrix(HalftoneContext* context, int32_t (*storage)[64], int32_t level))[64] {
  if (storage == nullptr || level < 1 || level > 6) return storage;
  if (level == 1) {
    storage[0][0] = 0;
    storage[0][1] = 2;
    storage[1][0] = 3;
    storage[1][1] = 1;
    return storage;
  }
  BayerMatrix(context, storage, level - 1);
  // ExpandBayer's n for level-1 is 2^(level-1), the side just built, so level 2 expands the 2 x 2
  // seed to 4 x 4.
  ExpandBayer(context, storage, level - 1);
  return storage;
}

// The cell area is worked out and its block cleared; nothing else uses it.
int32_t ScreenCellSkeleton(HalftoneContext*, int32_t frequency, double angle, void*, int32_t, uint32_t, uint32_t) {
  // size works out to cell^2 cos^2(angle) / sin^2(angle), with angle in radians: frequency 60 and
  // angle pi/4 give a 10-unit cell and 100 bytes. The function returns 1 on every path.
  const double cell = 600.0 / frequency;
  const double a = cell * std::cos(angle);
  const double t = std::tan(angle);
  const double size = a * a * (1 + 1 / (t * t));
  // Zero frequency or zero angle makes size infinite, so nothing is allocated and 1 is returned at
  // once.
  if (!std::isfinite(size) || size < 0 || size > 2147483648.0) return 1;
  std::unique_ptr<uint8_t, decltype(&std::free)> block(
      static_cast<uint8_t*>(ht::Allocate(static_cast<size_t>(size), 1)), &std::free);
  if (block) std::memset(block.get(), 0, static_cast<size_t>(size));
  return 1;
}
