// The records the render plug-in hands the format library, and the nine
// exports as a caller binds them. Little-endian, natural alignment, one
// process: pointers are addresses in the caller's process.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/module.h"
#include "platform/types.h"

namespace fm {

// Four 16-bit values, 8 bytes in all: the origin then the size, as FixRect in the settings code
// reads them.
struct Rect16 {
  SHORT Left;
  SHORT Top;
  SHORT Width;
  SHORT Height;
};
static_assert(sizeof(Rect16) == 8);

// DefaultSide copies the entry chosen by ColorStyle into Brightness, Contrast, Chroma and
// Sharpness; entry 1 is {0, 0, 0, 3}.
struct StylePreset {
  SHORT Brightness;
  SHORT Contrast;
  SHORT Chroma;
  SHORT Sharpness;
};
static_assert(sizeof(StylePreset) == 8);

// One special-panel layer (slots H, I, S, F).
struct LayerRecord {
  // DefaultSide gives the four slots 255, 255, 255 and 180.
  BYTE Value;
  BYTE Reserved1;
  SHORT Coverage;
  SHORT Color;
  WCHAR BitmapPath[260];
  WCHAR ZqxPath[260];
  // ZqxPath ends at 1046, so these two bytes place Halftone at the 4-byte boundary 1048.
  BYTE Reserved1046[2];
  INT Halftone;
  BYTE Reserved1052[4];
};
// 6 header bytes, two 520-byte paths, 2 pad bytes, a 4-byte Halftone and 4 reserved bytes make
// 1056.
static_assert(sizeof(LayerRecord) == 1056);
static_assert(offsetof(LayerRecord, Value) == 0);
static_assert(offsetof(LayerRecord, Coverage) == 2);
static_assert(offsetof(LayerRecord, Color) == 4);
static_assert(offsetof(LayerRecord, BitmapPath) == 6);
static_assert(offsetof(LayerRecord, ZqxPath) == 526);
static_assert(offsetof(LayerRecord, Halftone) == 1048);
static_assert(offsetof(LayerRecord, Reserved1052) == 1052);

// Settings only the driver common library's defaults and validator touch.
struct SideReservedBlock {
  SHORT Flag;                   // +624
  SHORT Flags[5];               // +626
  // DefaultSide sets entry 0 to the full landscape area and the other five to {0, 0, 1, 1};
  // ValidateSide repairs each of them with a minimum size of 1.
  Rect16 Rects[6];              // +636
  SHORT Flag684;                // +684
  SHORT Flag686;                // +686
  WCHAR Path1[260];             // +688
  INT Vertical1;                // +1208
  INT Horizontal1;              // +1212
  SHORT Flag1216;               // +1216
  WCHAR Path2[260];             // +1218
  BYTE Reserved1738[2];         // +1738
  INT Vertical2;                // +1740
  INT Horizontal2;              // +1744
  BYTE Reserved1748[12];        // +1748
};
// 1136 bytes, so ColorPanelOn in SideSettings follows at 1760.
static_assert(sizeof(SideReservedBlock) == 1760 - 624);

// The settings of one card side.
struct SideSettings {
  SHORT BlackMode;
  SHORT HalftoneMethod;
  SHORT ColorStyle;
  SHORT Brightness;
  SHORT Contrast;
  SHORT Chroma;
  SHORT Sharpness;
  // Indexed by ColorStyle; only the copied fields after BlackMode are what the validator
  // range-checks.
  StylePreset StylePresets[3];
  SHORT ReservedToggle;
  SHORT ReservedLevel;
  // Keeps ReservedText at offset 44, as asserted below.
  BYTE Reserved42[2];
  WCHAR ReservedText[260];
  SHORT UseBlackRibbon;
  SHORT BlackKOnly;
  SHORT BlackCmyAndK;
  SHORT BlackCmy;
  // Entry i switches NoBlackArea[i] on or off; each is repaired to 0 or 1.
  SHORT NoBlackAreaOn[3];
  Rect16 NoBlackArea[3];
  Rect16 BlackArea;
  SHORT BlackText;
  SHORT BlackFigure;
  SHORT BlackInColorImage;
  SHORT BlackInMonoImage;
  SHORT BlackLevel[3];
  SideReservedBlock ReservedBlock;
  DWORD ColorPanelOn;
  INT HalftoneParam;
  DWORD UseWatermark;
  // Indexed by the slot that RibbonLayerSlot returns for 0 to 3; slot 4 has no record here.
  LayerRecord Layers[4];
  DWORD ResolutionBits;
  SHORT TwiceTransfer;
  SHORT ScreenType;
  SHORT ProtectMode;
  SHORT ProtectArea;
  WCHAR ProtectBitmapPath[260];
  BYTE Reserved6528[4];
  SHORT GammaMode;
  SHORT GammaR;
  SHORT GammaG;
  SHORT GammaB;
  SHORT GammaRGB;
  BYTE Reserved6542[2];
  DWORD BlackPanelOn;
};
// Both card sides are stored back to back in the private record, and one copy travels in each
// PageBlock, so this size fixes every offset after it.
static_assert(sizeof(SideSettings) == 6548);
static_assert(offsetof(SideSettings, BlackMode) == 0);
static_assert(offsetof(SideSettings, HalftoneMethod) == 2);
static_assert(offsetof(SideSettings, ColorStyle) == 4);
static_assert(offsetof(SideSettings, Brightness) == 6);
static_assert(offsetof(SideSettings, Contrast) == 8);
static_assert(offsetof(SideSettings, Chroma) == 10);
static_assert(offsetof(SideSettings, Sharpness) == 12);
static_assert(offsetof(SideSettings, StylePresets) == 14);
static_assert(offsetof(SideSettings, ReservedToggle) == 38);
static_assert(offsetof(SideSettings, ReservedLevel) == 40);
static_assert(offsetof(SideSettings, ReservedText) == 44);
static_assert(offsetof(SideSettings, UseBlackRibbon) == 564);
static_assert(offsetof(SideSettings, BlackKOnly) == 566);
static_assert(offsetof(SideSettings, BlackCmyAndK) == 568);
static_assert(offsetof(SideSettings, BlackCmy) == 570);
static_assert(offsetof(SideSettings, NoBlackAreaOn) == 572);
static_assert(offsetof(SideSettings, NoBlackArea) == 578);
static_assert(offsetof(SideSettings, BlackArea) == 602);
static_assert(offsetof(SideSettings, BlackText) == 610);
static_assert(offsetof(SideSettings, BlackFigure) == 612);
static_assert(offsetof(SideSettings, BlackInColorImage) == 614);
static_assert(offsetof(SideSettings, BlackInMonoImage) == 616);
static_assert(offsetof(SideSettings, BlackLevel) == 618);
static_assert(offsetof(SideSettings, ReservedBlock) == 624);
static_assert(offsetof(SideSettings, ReservedBlock.Flags) == 626);
static_assert(offsetof(SideSettings, ReservedBlock.Rects) == 636);
static_assert(offsetof(SideSettings, ReservedBlock.Flag684) == 684);
static_assert(offsetof(SideSettings, ReservedBlock.Flag686) == 686);
static_assert(offsetof(SideSettings, ReservedBlock.Path1) == 688);
static_assert(offsetof(SideSettings, ReservedBlock.Vertical1) == 1208);
static_assert(offsetof(SideSettings, ReservedBlock.Horizontal1) == 1212);
static_assert(offsetof(SideSettings, ReservedBlock.Flag1216) == 1216);
static_assert(offsetof(SideSettings, ReservedBlock.Path2) == 1218);
static_assert(offsetof(SideSettings, ReservedBlock.Vertical2) == 1740);
static_assert(offsetof(SideSettings, ReservedBlock.Horizontal2) == 1744);
static_assert(offsetof(SideSettings, ColorPanelOn) == 1760);
static_assert(offsetof(SideSettings, HalftoneParam) == 1764);
static_assert(offsetof(SideSettings, UseWatermark) == 1768);
static_assert(offsetof(SideSettings, Layers) == 1772);
// Layer 3 starts at 1772 + 3168 = 4940.
static_assert(offsetof(SideSettings, Layers[3]) == 1772 + 3 * 1056);
// 1772 + 4 * 1056 = 5996, directly after the last layer.
static_assert(offsetof(SideSettings, ResolutionBits) == 5996);
static_assert(offsetof(SideSettings, TwiceTransfer) == 6000);
static_assert(offsetof(SideSettings, ScreenType) == 6002);
static_assert(offsetof(SideSettings, ProtectMode) == 6004);
static_assert(offsetof(SideSettings, ProtectArea) == 6006);
static_assert(offsetof(SideSettings, ProtectBitmapPath) == 6008);
// ProtectBitmapPath ends at 6008 + 520 = 6528, and 4 reserved bytes follow.
static_assert(offsetof(SideSettings, GammaMode) == 6532);
static_assert(offsetof(SideSettings, GammaR) == 6534);
static_assert(offsetof(SideSettings, GammaG) == 6536);
static_assert(offsetof(SideSettings, GammaB) == 6538);
static_assert(offsetof(SideSettings, GammaRGB) == 6540);
static_assert(offsetof(SideSettings, BlackPanelOn) == 6544);

// One document, handed over by ZStartDoc.
struct DocBlock {
  // 258 characters are 516 bytes, so UserName starts at 516 and Sides at 1032.
  WCHAR DocumentName[258];
  WCHAR UserName[258];
  WORD Sides;
  // 15 bytes after Sides ends at 1034 put ColorJob at 1049 and the WORD Copies at the even offset
  // 1050.
  BYTE Reserved1034[15];
  BYTE ColorJob;
  WORD Copies;
  SHORT Collate;
  SHORT UseBack;
  INT JobPageTotal;
  SHORT Ribbon;
  BYTE RibbonMode;
  BYTE RibbonHVal;
  SHORT CardType;
  BYTE Reserved1066[2];
  INT IsMnlEjectCrd;
  // 1072 + 524 = 1596, where LaminatorL starts.
  BYTE Reserved1072[524];
  SHORT LaminatorL;
  SHORT LaminatorR;
  SHORT LaminatorCode;
  SHORT Resolution;
  WCHAR DeviceName[512];
  SHORT CompressData;
  SHORT ColorOrder;
};
// ColorOrder at 2630 plus 2 bytes ends the record at 2632, which needs no tail padding at 2-byte
// alignment.
static_assert(sizeof(DocBlock) == 2632);
static_assert(offsetof(DocBlock, DocumentName) == 0);
static_assert(offsetof(DocBlock, UserName) == 516);
static_assert(offsetof(DocBlock, Sides) == 1032);
static_assert(offsetof(DocBlock, ColorJob) == 1049);
static_assert(offsetof(DocBlock, Copies) == 1050);
static_assert(offsetof(DocBlock, Collate) == 1052);
static_assert(offsetof(DocBlock, UseBack) == 1054);
static_assert(offsetof(DocBlock, JobPageTotal) == 1056);
static_assert(offsetof(DocBlock, Ribbon) == 1060);
static_assert(offsetof(DocBlock, RibbonMode) == 1062);
static_assert(offsetof(DocBlock, RibbonHVal) == 1063);
static_assert(offsetof(DocBlock, CardType) == 1064);
static_assert(offsetof(DocBlock, IsMnlEjectCrd) == 1068);
static_assert(offsetof(DocBlock, LaminatorL) == 1596);
static_assert(offsetof(DocBlock, LaminatorR) == 1598);
static_assert(offsetof(DocBlock, LaminatorCode) == 1600);
static_assert(offsetof(DocBlock, Resolution) == 1602);
static_assert(offsetof(DocBlock, DeviceName) == 1604);
static_assert(offsetof(DocBlock, CompressData) == 2628);
static_assert(offsetof(DocBlock, ColorOrder) == 2630);

// One piece of magnetic-stripe text captured from the page.
struct MagneticTrackItem {
  // Length, not a terminator, bounds the text that is read.
  WCHAR Text[256];  // not terminated when all 256 are used
  DWORD Length;     // 0..256
};
static_assert(sizeof(MagneticTrackItem) == 516);
static_assert(offsetof(MagneticTrackItem, Text) == 0);
static_assert(offsetof(MagneticTrackItem, Length) == 512);

// TrackItems and TrackItemCount hold kTracks * kSides = 6 entries; TrackIndex(2, 1) = 2 * 2 + 1 =
// 5 is the last.
constexpr int kTracks = 3;
constexpr int kSides = 2;
// Index into TrackItems and TrackItemCount.
constexpr int TrackIndex(int track, int side) { return track * kSides + side; }

// One card page, handed over by ZStartPage.
struct PageBlock {
  WORD PrintableWidth;
  WORD PrintableHeight;
  BYTE Reserved4[2];
  BYTE Orientation;
  BYTE ColorPage;
  // One side's settings, laid out as SideSettings, from offset 8 to 6556.
  SideSettings Settings;
  WORD Copies;
  WORD Width;
  WORD Lines;
  BYTE Reserved6562[2];
  INT Rotate180;
  WORD StripStride;
  WCHAR TrackPrefix[3][260];
  // TrackPrefix ends at 6570 + 1560 = 8130; these 2 bytes place the DWORD lengths at 8132.
  BYTE Reserved8130[2];
  DWORD TrackPrefixLen[3];
  WCHAR TrackSuffix[3][260];
  DWORD TrackSuffixLen[3];
  // TrackSuffixLen ends at 9716; 4 bytes bring the pointer array to 9720, an 8-byte boundary.
  BYTE Reserved9716[4];
  // Addresses in the caller's process; entry TrackIndex(track, side) pairs with the same entry of
  // TrackItemCount.
  MagneticTrackItem* TrackItems[kTracks * kSides];
  DWORD TrackItemCount[kTracks * kSides];
  INT Coercivity;
  BYTE Reserved9796[4];
};
static_assert(sizeof(PageBlock) == 9800);
// Holds only with 8-byte pointers: 9720 + 6 * 8 = 9768, where TrackItemCount is asserted to start.
static_assert(alignof(PageBlock) == 8);
static_assert(offsetof(PageBlock, PrintableWidth) == 0);
static_assert(offsetof(PageBlock, PrintableHeight) == 2);
static_assert(offsetof(PageBlock, Orientation) == 6);
static_assert(offsetof(PageBlock, ColorPage) == 7);
static_assert(offsetof(PageBlock, Settings) == 8);
static_assert(offsetof(PageBlock, Copies) == 6556);
static_assert(offsetof(PageBlock, Width) == 6558);
static_assert(offsetof(PageBlock, Lines) == 6560);
static_assert(offsetof(PageBlock, Rotate180) == 6564);
static_assert(offsetof(PageBlock, StripStride) == 6568);
static_assert(offsetof(PageBlock, TrackPrefix) == 6570);
static_assert(offsetof(PageBlock, TrackPrefixLen) == 8132);
static_assert(offsetof(PageBlock, TrackSuffix) == 8144);
static_assert(offsetof(PageBlock, TrackSuffixLen) == 9704);
static_assert(offsetof(PageBlock, TrackItems) == 9720);
static_assert(offsetof(PageBlock, TrackItemCount) == 9768);
static_assert(offsetof(PageBlock, Coercivity) == 9792);

}  // namespace fm

// The nine exports of "TavrolinFM.dll" as a caller binds them by name.
extern "C" {
using ZStartJobFn = INT (*)();
using ZStartDocFn = INT (*)(const fm::DocBlock* doc, HANDLE printer, ULONGLONG value);
using ZStartPageFn = INT (*)(const fm::PageBlock* page);
// The fifth argument is passed as 0 and ignored.
using ZOutputStripFn = INT (*)(BYTE* pixels, INT firstRow, INT rowCount, BYTE* attributes, INT unused);
using ZEndPageFn = INT (*)(INT lastPage);
using ZEndDocFn = INT (*)();
using ZEndJobFn = INT (*)();
using ZAbortJobFn = INT (*)();
using ZGetLastErrorFn = INT (*)();
}

namespace fm {
// The names in the order the render plug-in asks for them.
inline constexpr const char* kExportNames[9] = {"ZStartDoc", "ZStartPage", "ZOutputStrip",
                                                "ZAbortJob", "ZEndPage",   "ZEndDoc",
                                                "ZGetLastError", "ZStartJob", "ZEndJob"};

// The nine exports bound from one loaded module.
struct FormatExports {
  // Each field starts null and stays null when its name is missing from the module.
  ZStartDocFn ZStartDoc = nullptr;
  ZStartPageFn ZStartPage = nullptr;
  ZOutputStripFn ZOutputStrip = nullptr;
  ZAbortJobFn ZAbortJob = nullptr;
  ZEndPageFn ZEndPage = nullptr;
  ZEndDocFn ZEndDoc = nullptr;
  ZGetLastErrorFn ZGetLastError = nullptr;
  ZStartJobFn ZStartJob = nullptr;
  ZEndJobFn ZEndJob = nullptr;
};

// Binds the nine names in the order of kExportNames; a missing name stays
// null. False when one is missing.
inline bool BindFormatExports(HMODULE module, FormatExports& exports) {
  // Each name is still looked up after a miss, so every export that exists gets bound even when
  // the result is false.
  bool all = true;
  auto bind = [&](auto& fn, const char* name) {
    // decltype takes the field's own function-pointer type, so one lambda serves all nine
    // signatures.
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(plat::ModuleSymbol(module, name));
    all = all && fn != nullptr;
  };
  // The order follows kExportNames, not the order of the fields.
  bind(exports.ZStartDoc, kExportNames[0]);
  bind(exports.ZStartPage, kExportNames[1]);
  bind(exports.ZOutputStrip, kExportNames[2]);
  bind(exports.ZAbortJob, kExportNames[3]);
  bind(exports.ZEndPage, kExportNames[4]);
  bind(exports.ZEndDoc, kExportNames[5]);
  bind(exports.ZGetLastError, kExportNames[6]);
  bind(exports.ZStartJob, kExportNames[7]);
  bind(exports.ZEndJob, kExportNames[8]);
  return all;
}
}  // namespace fm
