// The driver's private settings record: the 29440 bytes that follow the
// public DEVMODEW in every DEVMODE the queue, the document and the spooler
// keep. A persisted format: every offset below is fixed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "drivercommon/records.h"
#include "platform/devmode.h"
#include "platform/types.h"

namespace dc {

constexpr DWORD kPrivateDevModeSize = 29440;
constexpr DWORD kPrivateDevModeSignature = MakeFourCC('Q', 'V', 'C', 'P');
constexpr DWORD kPrivateDevModeVersion = 21200;
static_assert(kPrivateDevModeSignature == 0x51564350);

// A 64-bit little-endian value kept on a 4-byte boundary: the record
// follows the 220-byte public part, so it is only 4-aligned.
struct U64Le {
  DWORD Low;
  DWORD High;
  uint64_t Get() const { return uint64_t(Low) | (uint64_t(High) << 32); }
  void Set(uint64_t v) {
    Low = DWORD(v);
    High = DWORD(v >> 32);
  }
};
static_assert(sizeof(U64Le) == 8 && alignof(U64Le) == 4);

// Magnetic-stripe text settings, edited on the Encoding page.
struct EncodingSettings {
  WCHAR TrackPrefix[3][260];
  INT TrackPrefixLen[3];
  WCHAR TrackSuffix[3][260];
  INT TrackSuffixLen[3];
  WCHAR StartChars[260];
  WCHAR StartSentinel[3][260];
  WCHAR EndSentinel[3][260];
  INT Coercivity;  // 0 LoCo, 1 HiCo
};
static_assert(sizeof(EncodingSettings) == 29440 - 22652);

struct PrivateDevMode {
  OEM_DMEXTRAHEADER Header;
  // The named fields, as the settings pages address them by name.
  SHORT PaperSize;
  SHORT ColorMode;
  SHORT Duplex;
  SHORT Rotate;  // 0 none, 1 front, 2 back, 3 both
  SHORT Unit;    // 0 inch, 1 mm, 2 pixel
  BYTE Reserved22[2];
  fm::SideSettings Graphic[2];  // front (or only) side, back side
  SHORT Ribbon;
  SHORT ColorPrint;
  SHORT BlackPrint;
  SHORT TransferPrint;
  SHORT UVPrint;
  SHORT AdjumentmentEdge;
  SHORT ColorQuality;
  SHORT BlackQuality;
  SHORT CardType;  // 0 thick, 1 thin
  BYTE Balance[8];
  SHORT UseBack;
  WCHAR Password[20];
  SHORT Changed;
  BYTE RibbonMode;  // 1 = one panel set split between the sides
  BYTE RibbonHVal;
  INT AutoRbCheck;
  INT IsRbTypeSycn;
  INT IsSmEnable;
  SHORT SpcPrnSide;
  BYTE Reserved13206[2];
  INT IsMnlEjectCrd;
  // Beyond the named fields.
  BYTE Reserved13212[4];
  U64Le PrinterInfoWord;
  U64Le SupportedRibbons;  // bit n = ribbon n offered
  INT DuplexUnit;
  INT LockOrientation;
  SHORT LockedOrientation;
  BYTE Reserved13242[2];
  INT UserCardWidth;   // 0.1 mm
  INT UserCardLength;  // 0.1 mm
  BYTE Reserved13252[8832];
  INT PaperNameCount;
  BYTE Reserved22088[8];
  U64Le Reserved22096;
  SHORT LaminatorL;
  SHORT LaminatorR;
  SHORT LaminatorCode;
  SHORT Resolution;  // dots per inch
  SHORT CompressData;
  SHORT ColorOrder;  // 0 YMC, 1 CMY
  INT LockPrintSide;
  SHORT LockedDuplex;
  BYTE Reserved22122[2];
  INT Reserved22124;
  WCHAR IccProfilePath[260];
  INT ColorManagement;  // 257 off, 258 built-in 1, 259 built-in 2, 260 user profile
  EncodingSettings Encoding;
};
static_assert(sizeof(PrivateDevMode) == kPrivateDevModeSize);
static_assert(alignof(PrivateDevMode) == 4);
static_assert(offsetof(PrivateDevMode, Header) == 0);
static_assert(offsetof(PrivateDevMode, PaperSize) == 12);
static_assert(offsetof(PrivateDevMode, ColorMode) == 14);
static_assert(offsetof(PrivateDevMode, Duplex) == 16);
static_assert(offsetof(PrivateDevMode, Rotate) == 18);
static_assert(offsetof(PrivateDevMode, Unit) == 20);
static_assert(offsetof(PrivateDevMode, Graphic) == 24);
static_assert(offsetof(PrivateDevMode, Graphic[1]) == 6572);
static_assert(offsetof(PrivateDevMode, Ribbon) == 13120);
static_assert(offsetof(PrivateDevMode, ColorPrint) == 13122);
static_assert(offsetof(PrivateDevMode, BlackPrint) == 13124);
static_assert(offsetof(PrivateDevMode, TransferPrint) == 13126);
static_assert(offsetof(PrivateDevMode, UVPrint) == 13128);
static_assert(offsetof(PrivateDevMode, AdjumentmentEdge) == 13130);
static_assert(offsetof(PrivateDevMode, ColorQuality) == 13132);
static_assert(offsetof(PrivateDevMode, BlackQuality) == 13134);
static_assert(offsetof(PrivateDevMode, CardType) == 13136);
static_assert(offsetof(PrivateDevMode, Balance) == 13138);
static_assert(offsetof(PrivateDevMode, UseBack) == 13146);
static_assert(offsetof(PrivateDevMode, Password) == 13148);
static_assert(offsetof(PrivateDevMode, Changed) == 13188);
static_assert(offsetof(PrivateDevMode, RibbonMode) == 13190);
static_assert(offsetof(PrivateDevMode, RibbonHVal) == 13191);
static_assert(offsetof(PrivateDevMode, AutoRbCheck) == 13192);
static_assert(offsetof(PrivateDevMode, IsRbTypeSycn) == 13196);
static_assert(offsetof(PrivateDevMode, IsSmEnable) == 13200);
static_assert(offsetof(PrivateDevMode, SpcPrnSide) == 13204);
static_assert(offsetof(PrivateDevMode, IsMnlEjectCrd) == 13208);
static_assert(offsetof(PrivateDevMode, PrinterInfoWord) == 13216);
static_assert(offsetof(PrivateDevMode, SupportedRibbons) == 13224);
static_assert(offsetof(PrivateDevMode, DuplexUnit) == 13232);
static_assert(offsetof(PrivateDevMode, LockOrientation) == 13236);
static_assert(offsetof(PrivateDevMode, LockedOrientation) == 13240);
static_assert(offsetof(PrivateDevMode, UserCardWidth) == 13244);
static_assert(offsetof(PrivateDevMode, UserCardLength) == 13248);
static_assert(offsetof(PrivateDevMode, Reserved13252) == 13252);
static_assert(offsetof(PrivateDevMode, PaperNameCount) == 22084);
static_assert(offsetof(PrivateDevMode, Reserved22096) == 22096);
static_assert(offsetof(PrivateDevMode, LaminatorL) == 22104);
static_assert(offsetof(PrivateDevMode, LaminatorR) == 22106);
static_assert(offsetof(PrivateDevMode, LaminatorCode) == 22108);
static_assert(offsetof(PrivateDevMode, Resolution) == 22110);
static_assert(offsetof(PrivateDevMode, CompressData) == 22112);
static_assert(offsetof(PrivateDevMode, ColorOrder) == 22114);
static_assert(offsetof(PrivateDevMode, LockPrintSide) == 22116);
static_assert(offsetof(PrivateDevMode, LockedDuplex) == 22120);
static_assert(offsetof(PrivateDevMode, Reserved22124) == 22124);
static_assert(offsetof(PrivateDevMode, IccProfilePath) == 22128);
static_assert(offsetof(PrivateDevMode, ColorManagement) == 22648);
static_assert(offsetof(PrivateDevMode, Encoding) == 22652);
static_assert(offsetof(PrivateDevMode, Encoding.TrackPrefix) == 22652);
static_assert(offsetof(PrivateDevMode, Encoding.TrackPrefixLen) == 24212);
static_assert(offsetof(PrivateDevMode, Encoding.TrackSuffix) == 24224);
static_assert(offsetof(PrivateDevMode, Encoding.TrackSuffixLen) == 25784);
static_assert(offsetof(PrivateDevMode, Encoding.StartChars) == 25796);
static_assert(offsetof(PrivateDevMode, Encoding.StartSentinel) == 26316);
static_assert(offsetof(PrivateDevMode, Encoding.EndSentinel) == 27876);
static_assert(offsetof(PrivateDevMode, Encoding.Coercivity) == 29436);

// Ribbon codes the settings rules name.
enum RibbonCode : SHORT {
  kRibbonYmckk = 1,
  kRibbonYmcfk = 6,
  kRibbonKOnly = 10,
  kRibbonYmcs = 24,
  kRibbonYmcsk = 25,
  kRibbonWhite = 27,
  kRibbonSlot4 = 28,
};

// True when the job prints one side: LockedDuplex while the print side is
// locked, else dmDuplex, is below 2 (the document block's Sides). Every side
// choice of a page follows it, as the format library's does.
inline bool OneSidedJob(const PrivateDevMode* p, const DEVMODEW* d) {
  return (p->LockPrintSide != 0 ? p->LockedDuplex : d->dmDuplex) < 2;
}

}  // namespace dc
