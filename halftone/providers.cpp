// Screen providers of the built-in sets: 40 x 40 and 60 x 60 screens, dot
// cells, and the zero-filled banks.
#include <cstdlib>
#include <cstring>

#include "halftone/alloc.h"
#include "halftone/provider.h"
#include "halftone/screendata.h"
#include "halftone/screens.h"

namespace {

// Channel 0 and 1 cells are 5 x 6, channel 2's is 6 x 5; 255 lies outside.
constexpr uint8_t kCell0[6 * 5] = {255, 255, 13, 15, 255, 18,  7,  3,   5,   9,   11,  2,   0,   1,  12,
                                   255, 6,   4,  8,  17,  255, 16, 14, 10, 255, 255, 19, 255, 255, 255};
// Both cells hold levels 0..19 once each, matching the maxLevel of 19 that BuiltinDotCells
// reports.
constexpr uint8_t kCell2[5 * 6] = {255, 18, 11, 255, 255, 255, 10, 7,   2,   6,   16,  19, 13, 3,  0,
                                   4,   14, 255, 15, 5,   1,   8,  255, 255, 255, 9,   12, 17, 255, 255};

// Geometry of one channel's dot cell, passed to the caller unchanged: anchor, first centre, the
// step from cell to cell and the step from row to row, each as x then y.
struct DotCell {
  const uint8_t* entries;
  int32_t width, height;
  int32_t anchor[2], first[2], cellStep[2], rowStep[2];
  bool upsideDown;  // channel 1: channel 0's cell upside down
};
// Indexed by channel 0..2; channel 1 shares kCell0 and is delivered flipped top to bottom.
constexpr DotCell kCells[3] = {
    {kCell0, 5, 6, {2, 2}, {0, -1}, {-4, 2}, {2, 4}, false},
    {kCell0, 5, 6, {2, 3}, {0, 0}, {4, 2}, {-2, 4}, true},
    {kCell2, 6, 5, {2, 2}, {-1, 0}, {-2, 4}, {4, 2}, false},
};

// Namespace-scope storage, so every byte starts at zero: 3 channels x 256 banks x one 40 x 40
// screen each.
uint8_t banks[3][256][1600];

bool Known(int32_t channel) { return channel >= 0 && channel <= 2; }

}  // namespace

// Read-only view of banks under the public name.
const uint8_t (&ScreenBanks40)[3][256][1600] = banks;

namespace ht {

int32_t DeliverMatrix(const uint8_t* data, size_t size, uint8_t** matrix, int32_t capacity) {
  // matrix itself is not checked here; every caller tests it first.
  if (*matrix == nullptr) {
    auto* block = static_cast<uint8_t*>(Allocate(size, 1));
    if (block == nullptr) return 0;
    if (size != 0) std::memcpy(block, data, size);
    *matrix = block;
    return 1;
  }
  // Compared in 64 bits, so a negative capacity refuses every size, zero included, and capacity
  // 1600 takes a 40 x 40 screen exactly.
  if (int64_t{capacity} < static_cast<int64_t>(size)) return 0;
  if (size != 0) std::memcpy(*matrix, data, size);
  return 1;
}

}  // namespace ht

int32_t BuiltinScreens40(HalftoneContext*, int32_t channel, int32_t, uint8_t** matrix, int32_t capacity,
                         int32_t* width, int32_t* height, int32_t* maxLevel) {
  if (width == nullptr || height == nullptr || matrix == nullptr || maxLevel == nullptr) return 0;
  // Unknown channels go out as a zero-byte delivery, leaving width, height and maxLevel as they
  // were.
  if (!Known(channel)) return ht::DeliverMatrix(nullptr, 0, matrix, capacity);
  *width = 40;
  *height = 40;
  *maxLevel = 255;
  // The blob stores the three 40 x 40 screens back to back, 1600 bytes each, from
  // kBuiltin40Offset.
  const uint8_t* stored = ht_builtin_blob + ht::kBuiltin40Offset + size_t(channel) * 1600;
  if (channel != 1) return ht::DeliverMatrix(stored, 1600, matrix, capacity);
  // Channel 1 goes out with its rows turned by two.
  uint8_t turned[1600];
  // Row y comes from stored row (y + 2) mod 40, so rows 38 and 39 take stored rows 0 and 1.
  for (int y = 0; y < 40; ++y) std::memcpy(turned + y * 40, stored + ((y + 2) % 40) * 40, 40);
  return ht::DeliverMatrix(turned, 1600, matrix, capacity);
}

int32_t BuiltinScreens60(HalftoneContext*, int32_t channel, int32_t, uint8_t** matrix, int32_t capacity,
                         int32_t* width, int32_t* height, int32_t* maxLevel) {
  if (width == nullptr || height == nullptr || matrix == nullptr || maxLevel == nullptr) return 0;
  if (!Known(channel)) return ht::DeliverMatrix(nullptr, 0, matrix, capacity);
  *width = 60;
  *height = 60;
  *maxLevel = 255;
  // Same layout as the 40 x 40 set: three 3600-byte screens from kBuiltin60Offset.
  return ht::DeliverMatrix(ht_builtin_blob + ht::kBuiltin60Offset + size_t(channel) * 3600, 3600, matrix, capacity);
}

int32_t BuiltinDotCells(HalftoneContext*, int32_t channel, int32_t, uint8_t** matrix, int32_t capacity,
                        int32_t* width, int32_t* height, int32_t* maxLevel, int32_t* cellStepX, int32_t* cellStepY,
                        int32_t* rowStepX, int32_t* rowStepY, int32_t* cellAnchor, int32_t* firstCentre) {
  if (width == nullptr || height == nullptr || matrix == nullptr || maxLevel == nullptr || cellStepX == nullptr ||
      cellStepY == nullptr || rowStepX == nullptr || rowStepY == nullptr || cellAnchor == nullptr ||
      firstCentre == nullptr)
    return 0;
  if (!Known(channel)) return ht::DeliverMatrix(nullptr, 0, matrix, capacity);
  const DotCell& cell = kCells[channel];
  *width = cell.width;
  *height = cell.height;
  *maxLevel = 19;
  *cellStepX = cell.cellStep[0];
  *cellStepY = cell.cellStep[1];
  *rowStepX = cell.rowStep[0];
  *rowStepY = cell.rowStep[1];
  // cellAnchor and firstCentre must each point to two integers, x then y.
  cellAnchor[0] = cell.anchor[0];
  cellAnchor[1] = cell.anchor[1];
  firstCentre[0] = cell.first[0];
  firstCentre[1] = cell.first[1];
  // 30 bytes fits both the 5 x 6 and the 6 x 5 cell.
  uint8_t entries[30];
  for (int32_t y = 0; y < cell.height; ++y) {
    // Flipped cells read rows from the bottom: with height 6, row 0 takes stored row 5.
    const int32_t from = cell.upsideDown ? cell.height - 1 - y : y;
    std::memcpy(entries + y * cell.width, cell.entries + from * cell.width, size_t(cell.width));
  }
  return ht::DeliverMatrix(entries, 30, matrix, capacity);
}

int32_t BankedScreens40(HalftoneContext*, int32_t channel, int32_t, uint8_t** matrix, int32_t capacity,
                        int32_t* width, int32_t* height, uint8_t bankIndex) {
  if (width == nullptr || height == nullptr || matrix == nullptr) return 0;
  if (!Known(channel)) return ht::DeliverMatrix(nullptr, 0, matrix, capacity);
  *width = 40;
  *height = 40;
  // A uint8_t bankIndex can only name banks 0..255, so the lookup stays inside the table.
  return ht::DeliverMatrix(ScreenBanks40[channel][bankIndex], 1600, matrix, capacity);
}
