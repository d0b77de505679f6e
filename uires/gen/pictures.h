// Build-time drawing of the resource library's pictures: a small
// anti-aliased painter (shapes as signed distances, a stroke font) and the
// artwork itself, in one flat style.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace uires {

struct Rgb {
  uint8_t r, g, b;
};

// An RGBA canvas, rows top-down. Alpha 0 is "nothing drawn".
struct Canvas {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  Canvas(int w, int h) : width(w), height(h), rgba(size_t(w) * h * 4, 255) {}
  void Set(int x, int y, Rgb c, uint8_t a = 255);
  void Fill(int x, int y, int w, int h, Rgb c, uint8_t a = 255);
  Rgb Get(int x, int y) const;
  uint8_t Alpha(int x, int y) const { return rgba[(size_t(y) * width + x) * 4 + 3]; }
  // Lays colour c with coverage a (0..1) over the pixel.
  void Blend(int x, int y, Rgb c, double a);
};

// Pure red: the colour key of the card previews' drawing.
constexpr Rgb kKey{255, 0, 0};

// The pictures. Card previews take the resource number the card page asks
// for; tiles a design and a state.
Canvas Banner(int width, int height);
Canvas CardPreview(int id);  // 150 x 323, the key around the cards
// The sample scene, 24-bit; its grey form by luminance.
Canvas SampleScene(int width, int height);
std::vector<uint8_t> GreyOf(const Canvas& c);
// The halftone dialog's source: the grey scene over a grey ramp, as samples.
std::vector<uint8_t> HalftoneSource(int width, int height);
// Its results, each the engine's output for its method code, stored in this
// order by halftonepictures (one byte a sample, 0x00 ink, 0xFF none).
constexpr int kHalftoneWidth = 190, kHalftoneHeight = 160;
struct HalftoneResult {
  int id;
  int method;
};
constexpr HalftoneResult kHalftoneResults[] = {{1185, 3}, {1183, 1}, {1184, 2}};

enum class ProtectedCard { Blank, MagneticStripe, Chip, ChipTurned };
Canvas ProtectedCardPicture(int width, int height, ProtectedCard kind);

enum class TileDesign {
  TestPrint,
  PrinterInfo,
  PrinterSetting,
  Firmware,
  History,
  Settings,
  Lock,
  Ribbon,
  Network,
  Card
};
enum class TileState { Normal, Pressed, Disabled };
// alpha: transparent outside the plate; else on the dialog face colour.
Canvas TileIcon(int size, TileDesign design, TileState state, bool alpha);
// The status monitor's icon: a printer with a status light.
Canvas MonitorIcon(int size);

// Palette reduction: up to count colours by median cut (none pure red), and
// each pixel's nearest entry.
std::vector<Rgb> MedianCutPalette(const Canvas& c, int count);
int NearestEntry(const std::vector<Rgb>& palette, Rgb x);

// Storing them as resources (picturetable.cpp, the generator only).
using AddResource = std::function<void(const char* type, int id, const std::vector<uint8_t>& bytes)>;
// A packed DIB of the canvas: 1 and 8 bits through the palette (nearest
// entry), 24 bits direct, 32 bits with the canvas's alpha.
std::vector<uint8_t> Dib(const Canvas& c, int bits, const std::vector<Rgb>& palette = {});
std::vector<uint8_t> Png(const Canvas& c);
// Adds every picture under its number; halftones is the file that
// halftonepictures wrote. False when that file cannot be read whole.
bool AddPictures(const AddResource& add, const std::string& halftones);
// Icon 128 of the programs, 64 x 64 at 32 bits.
std::vector<uint8_t> ProgramIconDib();

}  // namespace uires
