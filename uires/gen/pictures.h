// Build-time picture drawing for the resource library: each picture carries
// its id as a strip of 16 black or white cells along its top edge (bit 0 at
// the left), and the digits of the id below it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace uires {

struct Rgb {
  uint8_t r, g, b;
};

// An RGBA canvas, rows top-down.
struct Canvas {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  Canvas(int w, int h) : width(w), height(h), rgba(size_t(w) * h * 4, 255) {}
  void Set(int x, int y, Rgb c, uint8_t a = 255);
  void Fill(int x, int y, int w, int h, Rgb c, uint8_t a = 255);
  Rgb Get(int x, int y) const;
};

constexpr int kIdCells = 16;
// Top strip height of the id cells.
inline int IdStripHeight(int height) { return height >= 64 ? 8 : 5; }
void DrawId(Canvas& canvas, int id);
// Reads the id back from the top strip (pixels as RGB, rows top-down).
int ReadId(const uint8_t* rgb, int width, int height, int stride);

}  // namespace uires
