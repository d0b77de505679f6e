// Page flush and strip rendering: the road of a collected page through the
// format library.
#pragma once
#include <string>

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
};
StripResult RenderPageStrips(DEVOBJ* pdevobj, BYTE* page, DWORD length, const JobParamBlock& jpb, int last);
void StartNewPage(DEVOBJ* pdevobj, RenderPdev* pdev);

int CenterRaster(LONG w, LONG h, LONG W, LONG H, int bitsPerPixel, size_t rasterRow, size_t cardRow,
                 const BYTE* raster, size_t rasterLength, BYTE* card, size_t cardLength);

// The ICC transform of a job: sRGB in, the chosen printer profile out;
// nullptr when there is none.
void* CreateIccTransform(DEVOBJ* pdevobj);
void DeleteIccTransform(void* transform);
// The output profile for a ColorManagement value; empty for none.
std::string OutputProfilePath(const dc::PrivateDevMode* p);

void AdjustPixelColor(DEVOBJ* pdevobj, RenderPdev* pdev, BYTE* r, BYTE* g, BYTE* b);

}  // namespace render
