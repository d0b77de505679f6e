// Methods 2, 3, 4, 8 and 9: fixed thresholds and threshold screens tiled
// from the origin.
#include "halftone/methods.h"
#include "halftone/screens.h"

namespace ht {

void MapSamples(const PlaneArea& area, const uint8_t (&table)[256]) {
  for (size_t y = 0; y < area.rows; ++y) {
    const uint8_t* s = area.src + y * area.srcStride;
    uint8_t* d = area.dst + y * area.dstStride;
    for (size_t x = 0; x < area.width; ++x) d[x] = table[s[x]];
  }
}

void FixedThreshold(const PlaneArea& area) {
  uint8_t table[256];
  for (int v = 0; v < 256; ++v) table[v] = v > 100 ? 0xFF : 0x00;
  MapSamples(area, table);
}

void Bayer4x4(const PlaneArea& area) {
  static constexpr uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  // q = 16v/255; the level is 0xFF where B < q, and everywhere for q = 16.
  uint8_t q[256];
  for (int v = 0; v < 256; ++v) q[v] = static_cast<uint8_t>(16 * v / 255);
  for (size_t y = 0; y < area.rows; ++y) {
    const uint8_t* s = area.src + y * area.srcStride;
    uint8_t* d = area.dst + y * area.dstStride;
    const uint8_t* b = kBayer[y & 3];
    for (size_t x = 0; x < area.width; ++x) d[x] = b[x & 3] < q[s[x]] ? 0xFF : 0x00;
  }
}

void OrderedDither(const PlaneArea& area) {
  size_t r = 0;
  for (size_t y = 0; y < area.rows; ++y) {
    const uint8_t* s = area.src + y * area.srcStride;
    uint8_t* d = area.dst + y * area.dstStride;
    const uint8_t* mask = OrderedDitherMask[r].data();
    size_t c = 0;
    for (size_t x = 0; x < area.width; ++x) {
      d[x] = mask[c] > 255 - s[x] ? 0xFF : 0x00;
      if (++c == 100) c = 0;
    }
    if (++r == 100) r = 0;
  }
}

void CirculantScreen(const PlaneArea& area, int32_t n, double gain, const int32_t* matrix) {
  // The sample is 0xFF where m(v) > T or v > 250, m(v) = (v + v g) / 255 N.
  // Per v, limit[v] is the number of thresholds 0..N that m(v) exceeds, so
  // the rule becomes T < limit[v].
  int32_t limit[256];
  for (int v = 0; v < 256; ++v) {
    const double dv = v;
    const double m = (dv + dv * gain) / 255.0 * n;
    int32_t l = 0;
    while (l <= n && m > l) ++l;
    limit[v] = dv > 250.0 ? n + 1 : l;
  }
  const size_t un = static_cast<size_t>(n);
  size_t r = 0;
  for (size_t y = 0; y < area.rows; ++y) {
    const uint8_t* s = area.src + y * area.srcStride;
    uint8_t* d = area.dst + y * area.dstStride;
    const int32_t* row = matrix + r * un;
    size_t c = 0;
    for (size_t x = 0; x < area.width; ++x) {
      d[x] = row[c] < limit[s[x]] ? 0xFF : 0x00;
      if (++c == un) c = 0;
    }
    if (++r == un) r = 0;
  }
}

}  // namespace ht
