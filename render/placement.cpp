// The page placed on the card: a raster centred on it (a large one bleeds
// to its edges), as a copy or as a map of the raster's rows and columns.
#include <algorithm>
#include <cstring>

#include "render/pageroad.h"

namespace render {

bool RasterBleeds(LONG w, LONG h) { return std::max(w, h) >= 2017 && std::min(w, h) >= 1269; }

void BleedMargins(BYTE* card, size_t cardRow, size_t bpp, LONG w, LONG h, LONG W, LONG H) {
  LONG dstX = W >= w ? (W - w) / 2 : 0, n = std::min(w, W);
  LONG dstY = H >= h ? (H - h) / 2 : 0, m = std::min(h, H);
  // Above and below: the rows two in from the raster's top and bottom.
  auto row = [&](LONG y) { return card + size_t(y) * cardRow + size_t(dstX) * bpp; };
  for (LONG y = 0; y < dstY; ++y) std::memcpy(row(y), row(dstY + 2), size_t(n) * bpp);
  for (LONG y = dstY + m; y < H; ++y) std::memcpy(row(y), row(dstY + h - 3), size_t(n) * bpp);
  if (w < W) {
    for (LONG y = 0; y < H; ++y) {
      BYTE* line = card + size_t(y) * cardRow;
      const BYTE* left = line + size_t(dstX + 2) * bpp;
      const BYTE* right = line + size_t(dstX + w - 3) * bpp;
      for (LONG x = 0; x < dstX; ++x) std::memcpy(line + size_t(x) * bpp, left, bpp);
      for (LONG x = dstX + w; x < W; ++x) std::memcpy(line + size_t(x) * bpp, right, bpp);
    }
  }
}

int CenterRaster(LONG w, LONG h, LONG W, LONG H, int bitsPerPixel, size_t rasterRow, size_t cardRow,
                 const BYTE* raster, size_t rasterLength, BYTE* card, size_t cardLength) {
  if (bitsPerPixel != 8 && bitsPerPixel != 24) return 0;
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0 || !raster || !card) return 0;
  size_t bpp = size_t(bitsPerPixel / 8);
  if (rasterRow < size_t(w) * bpp || cardRow < size_t(W) * bpp) return 0;
  if (rasterLength < rasterRow * size_t(h - 1) + size_t(w) * bpp) return 0;
  if (cardLength < cardRow * size_t(H - 1) + size_t(W) * bpp) return 0;
  LONG dstX = W >= w ? (W - w) / 2 : 0, srcX = W >= w ? 0 : (w - W) / 2, n = std::min(w, W);
  LONG dstY = H >= h ? (H - h) / 2 : 0, srcY = H >= h ? 0 : (h - H) / 2, m = std::min(h, H);
  for (LONG y = 0; y < m; ++y)
    std::memcpy(card + size_t(dstY + y) * cardRow + size_t(dstX) * bpp,
                raster + size_t(srcY + y) * rasterRow + size_t(srcX) * bpp, size_t(n) * bpp);
  if (RasterBleeds(w, h)) {
    BleedMargins(card, cardRow, bpp, w, h, W, H);
    return 1;
  }
  // White margins: only the pixels the raster leaves uncovered.
  const size_t full = size_t(W) * bpp;
  for (LONG y = 0; y < H; ++y) {
    BYTE* row = card + size_t(y) * cardRow;
    if (y < dstY || y >= dstY + m) {
      std::memset(row, 0xFF, full);
      continue;
    }
    std::memset(row, 0xFF, size_t(dstX) * bpp);
    std::memset(row + size_t(dstX + n) * bpp, 0xFF, size_t(W - dstX - n) * bpp);
  }
  return 1;
}

namespace {

// The raster index that shows at card index `at` along one axis (raster n,
// card N long), as CenterRaster places it; -1 where the card is white.
LONG SourceIndex(LONG at, LONG n, LONG N, bool bleeds) {
  if (N < n) return at + (n - N) / 2;
  const LONG x = at - (N - n) / 2;
  if (x >= 0 && x < n) return x;
  if (!bleeds) return -1;
  return x < 0 ? 2 : n - 3;
}

}  // namespace

bool MapCard(const BYTE* raster, size_t rasterLength, LONG rasterWidth, LONG rasterLines, LONG w, LONG h,
             CardMap& map) {
  if (!raster || rasterWidth <= 0 || rasterLines <= 0 || w <= 0 || h <= 0) return false;
  const size_t rasterRow = rasterLength / size_t(rasterLines);
  if (rasterRow < size_t(rasterWidth) * 3) return false;
  const bool bleeds = RasterBleeds(rasterWidth, rasterLines);
  map.rows.resize(size_t(h));
  map.cols.resize(size_t(w));
  for (LONG y = 0; y < h; ++y) {
    const LONG sy = SourceIndex(y, rasterLines, h, bleeds);
    if (sy < 0) return false;
    map.rows[size_t(y)] = raster + size_t(sy) * rasterRow;
  }
  for (LONG x = 0; x < w; ++x) {
    const LONG sx = SourceIndex(x, rasterWidth, w, bleeds);
    if (sx < 0) return false;
    map.cols[size_t(x)] = size_t(sx) * 3;
  }
  return true;
}

const BYTE* PlaceCard(const BYTE* raster, size_t rasterLength, LONG rasterWidth, LONG rasterLines, int bits, LONG w,
                      LONG h, WorkBuffer& card, size_t* rowBytes) {
  size_t cardRow = ((size_t(bits) * size_t(w) + 31) / 32) * 4;
  *rowBytes = cardRow;
  if (rasterLines <= 0) return nullptr;
  size_t rasterRow = rasterLength / size_t(rasterLines);
  // A raster of the card's size is the card.
  if (rasterWidth == w && rasterLines == h && rasterRow == cardRow && (bits == 8 || bits == 24) &&
      rasterLength >= cardRow * size_t(h))
    return raster;
  card.resize(cardRow * size_t(h));
  if (CenterRaster(rasterWidth, rasterLines, w, h, bits, rasterRow, cardRow, raster, rasterLength, card.data(),
                   card.size()) != 1)
    return nullptr;
  return card.data();
}

}  // namespace render
