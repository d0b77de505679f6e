// The road of a collected page to the format library: the page flush and
// its steps (place the card, turn it upright, one pass over the pixels).
#pragma once
#include <string>
#include <vector>

#include "render/pdev.h"

namespace render {

constexpr DWORD kJobParamMagic = MakeFourCC('V', 'A', 'R', 'N');

struct JobParamBlock {
  DWORD magic = kJobParamMagic;
  fm::DocBlock doc{};
  fm::SideSettings side{};
  DWORD endMagic = kJobParamMagic;
};

uint64_t RibbonTypeBit(INT ribbon);
// The part after the last '\', ':' or '/' (not the first character), at
// most 64 characters.
std::u16string DocumentNameOf(const WCHAR* name);

// The side settings that go with a page: the front side's when the job
// prints one side, else by the page number's parity.
const fm::SideSettings& PageSideOf(const dc::PrivateDevMode* p, const DEVMODEW* d, DWORD pageNumber);

int BindFormatDll(RenderPdev* pdev);
int BindColorDll(RenderPdev* pdev);
void BuildDocBlock(JobParamBlock* jpb, DEVOBJ* pdevobj);
int FlushPage(DEVOBJ* pdevobj, int last);

struct StripResult {
  int rendered = 0;  // 1 sent
  bool ended = false;  // ZEndPage was called
  bool refused = false;  // the format library refused the page
};
StripResult RenderPageStrips(DEVOBJ* pdevobj, BYTE* page, DWORD length, const JobParamBlock& jpb, int last);
void StartNewPage(DEVOBJ* pdevobj, RenderPdev* pdev);

// Places a raster of rasterWidth x rasterLines on the w x h card. A raster of
// the card's size is used where it lies; any other is centred into `card`.
// Gives the card's pixels (rows of *rowBytes) or nullptr when the raster
// cannot be placed.
const BYTE* PlaceCard(const BYTE* raster, size_t rasterLength, LONG rasterWidth, LONG rasterLines, int bits, LONG w,
                      LONG h, WorkBuffer& card, size_t* rowBytes);

// Maps a 24-bit raster of rasterWidth x rasterLines onto the w x h card as
// PlaceCard places it, without copying: false when it cannot be placed or
// leaves white margins.
bool MapCard(const BYTE* raster, size_t rasterLength, LONG rasterWidth, LONG rasterLines, LONG w, LONG h,
             CardMap& map);

// Upright rows [first, first + count) of a w x h landscape picture of
// bpp-byte pixels (bpp 1 or 3) seen through `map`, turned by 90 degrees
// counter-clockwise: upright row i, column r is card pixel (w - 1 - i, r).
// Upright row first + k, column r goes to out + k * rowStep + r *
// pixelStep, so a negative step writes rows or columns in reverse. Pixels
// of contiguous runs are turned in blocks held in registers; the card's
// rows are fetched ahead.
template <size_t bpp>
void TurnSlice(const CardMap& map, LONG w, LONG h, LONG first, LONG count, BYTE* out, ptrdiff_t rowStep,
               ptrdiff_t pixelStep);

// The per-pixel steps of an upright card, in order: black detection, white
// snap, gamma, colour adjustment, then the ICC transform batched per row.
class PixelPipeline {
 public:
  struct Options {
    bool kOnly = false;       // one grey byte a pixel, no transform
    bool zeroMarked = false;  // K-only: marked pixels print black
    void* transform = nullptr;
    void (*adjust)(void* context, BYTE* r, BYTE* g, BYTE* b) = nullptr;
    void* adjustContext = nullptr;
  };
  PixelPipeline(const fm::SideSettings& side, const Options& options);
  // One row of BGR pixels and their mask bytes (nullptr: none) into `out`
  // (BGR, or grey) and `outAttrs`. The output may be the input itself.
  void Row(const BYTE* src, const BYTE* attrs, LONG width, BYTE* out, BYTE* outAttrs);

 private:
  // The ICC transform in place on pixels [from, to) of a row.
  void Transform(BYTE* pixels, LONG from, LONG to) const;
  // Row for colour output without colour adjustment.
  template <bool kGamma>
  void ColourRow(const BYTE* src, const BYTE* attrs, LONG width, BYTE* out, BYTE* outAttrs) const;

  Options options_;
  SHORT level_[3];
  BYTE gamma_[3][256];
  bool identity_ = true;  // every gamma table leaves its values
};

// The rows [top, bottom) and columns [left, right) of a w x h mask that
// hold every byte other than kNoObject; empty (bottom <= top) when none.
struct MarkBox {
  LONG left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return bottom <= top; }
};
MarkBox MarkedBox(const BYTE* mask, LONG w, LONG h);

// Whether a w x h raster is large enough for its margins to bleed.
bool RasterBleeds(LONG w, LONG h);
// Fills the margins of a W x H card around a centred w x h raster (pixels
// of bpp bytes, rows of cardRow) with the pixels two in from its edges.
void BleedMargins(BYTE* card, size_t cardRow, size_t bpp, LONG w, LONG h, LONG W, LONG H);

// Centres the raster on the card; with a large raster the margins repeat
// the pixels two in from its edges, else they are white. Writes every
// pixel of the card.
int CenterRaster(LONG w, LONG h, LONG W, LONG H, int bitsPerPixel, size_t rasterRow, size_t cardRow,
                 const BYTE* raster, size_t rasterLength, BYTE* card, size_t cardLength);

// The ICC transform of a job: sRGB in, the chosen printer profile out;
// nullptr when there is none.
void* CreateIccTransform(DEVOBJ* pdevobj);
// Gives up the job's transform. The last one given up is kept for the
// process, by the bytes of its two profiles, and taken again by the next
// job whose profiles hold the same bytes instead of being made anew.
void ReleaseIccTransform(JobState& job);
// The output profile for a ColorManagement value; empty for none.
std::string OutputProfilePath(const dc::PrivateDevMode* p);

void AdjustPixelColor(DEVOBJ* pdevobj, RenderPdev* pdev, BYTE* r, BYTE* g, BYTE* b);

}  // namespace render
