// The graphics engine's driver interface as Unidrv and its plug-ins see
// it: the engine objects (surface, clip, brush, translation, string, font,
// path), the enable records and the 23 drawing entry points the render
// plug-in hooks, with the engine services they call. Coordinates, colours
// and sizes are 32-bit as on Windows.
#pragma once
#include <cstddef>

#include "platform/types.h"

using PRECTL = RECTL*;
using PPOINTL = POINTL*;

using FLONG = ULONG;
using MIX = ULONG;
using ROP4 = ULONG;
using HGLYPH = ULONG;
using FLOATL = float;
using DHPDEV = void*;
using DHSURF = void*;
using HSURF = void*;
using HDEV = void*;
using HPALETTE = void*;
using PFN = void (*)();

// Point in 28.36 fixed point (advance widths).
struct POINTQF {
  // Each coordinate has 36 fraction bits, so 1.0 is 1 << 36 and 1.5 is 0x1800000000.
  LONGLONG x, y;
};

// Surface.
struct SURFOBJ {
  DHSURF dhsurf;
  HSURF hsurf;
  // Every surface carries its driver's device object here, so an entry point that gets only a
  // SURFOBJ can reach it.
  DHPDEV dhpdev;  // the device object (DEVOBJ) of the driver
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  void* pvBits;
  // pvScan0 is the first scan line shown and lDelta the byte step to the next one; lDelta is
  // negative for a bottom-up bitmap.
  void* pvScan0;
  LONG lDelta;
  ULONG iUniq;
  // Holds one of the BMF_ format values below.
  ULONG iBitmapFormat;
  USHORT iType;
  USHORT fjBitmap;
};
// The format values run from 1 to 6 in order of rising bits per pixel.
constexpr ULONG BMF_1BPP = 1;
constexpr ULONG BMF_4BPP = 2;
constexpr ULONG BMF_8BPP = 3;
constexpr ULONG BMF_16BPP = 4;
constexpr ULONG BMF_24BPP = 5;
constexpr ULONG BMF_32BPP = 6;
constexpr USHORT STYPE_BITMAP = 0;
constexpr USHORT STYPE_DEVICE = 1;
// This is a flag for fjBitmap, not a format. Its value equals BMF_1BPP, so it must never be
// compared with iBitmapFormat.
constexpr USHORT BMF_TOPDOWN = 0x0001;

// Clip.
struct CLIPOBJ {
  ULONG iUniq;
  RECTL rclBounds;
  // Takes a DC_ value. DC_TRIVIAL means nothing is clipped; DC_RECT means rclBounds alone is the
  // clip.
  BYTE iDComplexity;
  BYTE iFComplexity;
  BYTE iMode;
  BYTE fjOptions;
};
constexpr BYTE DC_TRIVIAL = 0;
constexpr BYTE DC_RECT = 1;
constexpr BYTE DC_COMPLEX = 3;

// Brush. iSolidColor is the device colour: for a 24-bit (BGR) device red
// in bits 16..23, green 8..15, blue 0..7; 0xFFFFFFFF for a pattern brush.
struct BRUSHOBJ {
  ULONG iSolidColor;
  void* pvRbrush;
  FLONG flColorType;
};
// Red 0x12, green 0x34 and blue 0x56 give 0x123456. A pattern brush yields this value instead.
constexpr ULONG BRUSH_NOT_SOLID = 0xFFFFFFFFu;

// Colour translation.
struct XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;
  USHORT iSrcType;
  USHORT iDstType;
  // Counts the entries of pulXlate, which are used when flXlate has XO_TABLE.
  ULONG cEntries;
  ULONG* pulXlate;
};
// Each flag is a separate bit, so flags combine by OR.
constexpr FLONG XO_TRIVIAL = 0x01;
constexpr FLONG XO_TABLE = 0x02;
constexpr FLONG XO_TO_MONO = 0x04;
constexpr FLONG XO_FROM_CMYK = 0x08;
constexpr FLONG XO_DEVICE_ICM = 0x10;
constexpr FLONG XO_HOST_ICM = 0x20;

// Glyphs and strings.
struct GLYPHBITS {
  POINTL ptlOrigin;
  SIZEL sizlBitmap;
  // The glyph bitmap bytes run past this one-element array, so sizeof alone never gives a
  // GLYPHBITS's real size.
  BYTE aj[1];
};
struct GLYPHDEF {
  GLYPHBITS* pgb;
};
struct GLYPHPOS {
  HGLYPH hg;
  GLYPHDEF* pgdf;
  POINTL ptl;
};
struct STROBJ {
  // Counts the entries reachable through pgp.
  ULONG cGlyphs;
  FLONG flAccel;
  ULONG ulCharInc;
  RECTL rclBkGround;
  GLYPHPOS* pgp;
  WCHAR* pwszOrg;
};
constexpr FLONG SO_FLAG_DEFAULT_PLACEMENT = 0x00000001;
constexpr FLONG SO_HORIZONTAL = 0x00000002;
constexpr FLONG SO_GLYPHINDEX_TEXTOUT = 0x00000100;

// A run maps cGlyphs consecutive characters starting at wcLow, with phg[i] the glyph of wcLow + i.
// For example, wcLow 0x41 with cGlyphs 3 covers 0x41 to 0x43.
struct WCRUN {
  WCHAR wcLow;
  USHORT cGlyphs;
  HGLYPH* phg;
};
struct FD_GLYPHSET {
  ULONG cjThis;
  FLONG flAccel;
  ULONG cGlyphsSupported;
  ULONG cRuns;
  // Really holds cRuns runs. cjThis gives the full byte size of the set.
  WCRUN awcrun[1];
};
struct FONTOBJ {
  ULONG iUniq;
  ULONG iFace;
  ULONG cxMax;
  FLONG flFontType;
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;
  SIZE sizLogResPpi;
  ULONG ulStyleSize;
  void* pvConsumer;
  void* pvProducer;
};
struct GLYPHDATA;
// Mode values passed as the ULONG argument of DrvQueryFontData.
constexpr ULONG FO_HGLYPHS = 0;
constexpr ULONG FO_GLYPHBITS = 1;
constexpr ULONG FO_PATHOBJ = 2;

// Paths, transforms, line attributes, blending, colour adjustment.
struct PATHOBJ {
  FLONG fl;
  ULONG cCurves;
};
struct XFORMOBJ {
  ULONG ulReserved;
};
// One storage slot, read as e or l depending on what the line attributes describe.
union FLOAT_LONG {
  float e;
  LONG l;
};
struct LINEATTRS {
  FLONG fl;
  ULONG iJoin;
  ULONG iEndCap;
  FLOAT_LONG elWidth;
  float eMiterLimit;
  ULONG cstyle;
  FLOAT_LONG* pstyle;
  FLOAT_LONG elStyleState;
};
struct BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
};
struct BLENDOBJ {
  BLENDFUNCTION BlendFunction;
};
struct COLORADJUSTMENT {
  WORD caSize, caFlags, caIlluminantIndex, caRedGamma, caGreenGamma, caBlueGamma, caReferenceBlack,
      caReferenceWhite;
  SHORT caContrast, caBrightness, caColorfulness, caRedGreenTint;
};
struct LOGCOLORSPACEW;

constexpr MIX R2_COPYPEN = 13;

// Ternary raster operations (the rop byte; rop4 carries it in bits 0..7
// and again in bits 8..15 for the background).
constexpr BYTE ROP_BLACKNESS = 0x00;
// Each rop byte is a truth table over source 0xCC, pattern 0xF0 and destination 0xAA. For example,
// 0xCC & 0xAA = 0x88, 0xCC ^ 0xAA = 0x66, and 0xCC | 0xAA = 0xEE.
constexpr BYTE ROP_SRCAND = 0x88;
constexpr BYTE ROP_SRCINVERT = 0x66;
constexpr BYTE ROP_SRCPAINT = 0xEE;
constexpr BYTE ROP_SRCCOPY = 0xCC;
constexpr BYTE ROP_PATCOPY = 0xF0;
constexpr BYTE ROP_WHITENESS = 0xFF;
// MakeRop4(ROP_SRCCOPY) gives 0xCCCC, the same rop for foreground and background.
constexpr ROP4 MakeRop4(BYTE rop3) { return ROP4(rop3) | (ROP4(rop3) << 8); }

// Device information handed back at EnablePDEV.
struct LOGFONTW_STUB {
  BYTE bytes[92];
};
struct GDIINFO {
  ULONG ulVersion;
  ULONG ulTechnology;
  ULONG ulHorzSize;
  ULONG ulVertSize;
  ULONG ulHorzRes;
  ULONG ulVertRes;
  ULONG cBitsPixel;
  ULONG cPlanes;
  ULONG ulNumColors;
  ULONG flRaster;
  ULONG ulLogPixelsX;
  ULONG ulLogPixelsY;
  ULONG flTextCaps;
  ULONG ulDACRed, ulDACGreen, ulDACBlue;
  ULONG ulAspectX, ulAspectY, ulAspectXY;
  LONG xStyleStep, yStyleStep, denStyleStep;
  POINTL ptlPhysOffset;
  SIZEL szlPhysSize;
  ULONG ulNumPalReg;
  ULONG ulDevicePelsDPI;
  ULONG ulPrimaryOrder;
  ULONG ulHTPatternSize;
  ULONG ulHTOutputFormat;
  ULONG flHTFlags;
};
struct DEVINFO {
  FLONG flGraphicsCaps;
  LOGFONTW_STUB lfDefaultFont;
  LOGFONTW_STUB lfAnsiVarFont;
  LOGFONTW_STUB lfAnsiFixFont;
  ULONG cFonts;
  ULONG iDitherFormat;
  USHORT cxDither;
  USHORT cyDither;
  HPALETTE hpalDefault;
  FLONG flGraphicsCaps2;
};
constexpr FLONG GCAPS_ICM = 0x02000000;

// Pairs one INDEX_ value with its entry point cast to PFN.
struct DRVFN {
  ULONG iFunc;
  PFN pfn;
};
// c counts the entries in pdrvfn.
struct DRVENABLEDATA {
  ULONG iDriverVersion;
  ULONG c;
  DRVFN* pdrvfn;
};

// DDI function indexes of the hooked functions.
constexpr ULONG INDEX_DrvRealizeBrush = 12;
// Each index belongs to the PFN_ type of the same name below. The DRVFN table is built from these
// pairs.
constexpr ULONG INDEX_DrvStrokePath = 14;
constexpr ULONG INDEX_DrvFillPath = 15;
constexpr ULONG INDEX_DrvStrokeAndFillPath = 16;
constexpr ULONG INDEX_DrvBitBlt = 18;
constexpr ULONG INDEX_DrvCopyBits = 19;
constexpr ULONG INDEX_DrvStretchBlt = 20;
constexpr ULONG INDEX_DrvTextOut = 23;
constexpr ULONG INDEX_DrvQueryFontData = 28;
constexpr ULONG INDEX_DrvLineTo = 31;
constexpr ULONG INDEX_DrvSendPage = 32;
constexpr ULONG INDEX_DrvStartPage = 33;
constexpr ULONG INDEX_DrvEndDoc = 34;
constexpr ULONG INDEX_DrvStartDoc = 35;
constexpr ULONG INDEX_DrvGetGlyphMode = 37;
constexpr ULONG INDEX_DrvStartBanding = 57;
constexpr ULONG INDEX_DrvNextBand = 58;
constexpr ULONG INDEX_DrvIcmCreateColorTransform = 64;
constexpr ULONG INDEX_DrvIcmDeleteColorTransform = 65;
constexpr ULONG INDEX_DrvStretchBltROP = 69;
constexpr ULONG INDEX_DrvAlphaBlend = 71;
constexpr ULONG INDEX_DrvTransparentBlt = 74;
constexpr ULONG INDEX_DrvQueryDeviceSupport = 76;
// Every hooked index above is below this bound.
constexpr ULONG INDEX_LAST = 89;

// The 23 entry points.
using PFN_DrvAlphaBlend = BOOL (*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, BLENDOBJ*);
using PFN_DrvBitBlt = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*,
                               BRUSHOBJ*, POINTL*, ROP4);
using PFN_DrvCopyBits = BOOL (*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
using PFN_DrvFillPath = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
using PFN_DrvGetGlyphMode = ULONG (*)(DHPDEV, FONTOBJ*);
using PFN_DrvLineTo = BOOL (*)(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, LONG, LONG, LONG, LONG, RECTL*, MIX);
using PFN_DrvQueryFontData = LONG (*)(DHPDEV, FONTOBJ*, ULONG, HGLYPH, GLYPHDATA*, void*, ULONG);
using PFN_DrvRealizeBrush = BOOL (*)(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);
using PFN_DrvStretchBlt = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                                   RECTL*, RECTL*, POINTL*, ULONG);
using PFN_DrvStretchBltROP = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                                      RECTL*, RECTL*, POINTL*, ULONG, BRUSHOBJ*, ROP4);
using PFN_DrvStrokeAndFillPath = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*,
                                          BRUSHOBJ*, POINTL*, MIX, FLONG);
using PFN_DrvStrokePath = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX);
using PFN_DrvTextOut = BOOL (*)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                                POINTL*, MIX);
using PFN_DrvTransparentBlt = BOOL (*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, ULONG, ULONG);
using PFN_DrvStartDoc = BOOL (*)(SURFOBJ*, WCHAR*, DWORD);
using PFN_DrvEndDoc = BOOL (*)(SURFOBJ*, FLONG);
using PFN_DrvStartPage = BOOL (*)(SURFOBJ*);
using PFN_DrvSendPage = BOOL (*)(SURFOBJ*);
using PFN_DrvStartBanding = BOOL (*)(SURFOBJ*, POINTL*);
using PFN_DrvNextBand = BOOL (*)(SURFOBJ*, POINTL*);
using PFN_DrvIcmCreateColorTransform = HANDLE (*)(DHPDEV, LOGCOLORSPACEW*, void*, ULONG, void*, ULONG, void*, ULONG,
                                                  DWORD);
using PFN_DrvIcmDeleteColorTransform = BOOL (*)(DHPDEV, HANDLE);
using PFN_DrvQueryDeviceSupport = BOOL (*)(SURFOBJ*, XLATEOBJ*, XFORMOBJ*, ULONG, ULONG, void*, ULONG, void*);

// Palettes.
constexpr ULONG PAL_INDEXED = 0x01;
// Modes for EngCreatePalette. PAL_INDEXED takes the colour table from pulColors, and PAL_BITFIELDS
// takes its layout from the three masks.
constexpr ULONG PAL_BITFIELDS = 0x02;
constexpr ULONG PAL_RGB = 0x04;
constexpr ULONG PAL_BGR = 0x08;

// Engine services. The objects they take are the engine's own (made by the
// host); a brush copy made by a driver is answered from its public fields.
HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen, FLONG flBlue);
// Takes a handle returned by EngCreatePalette.
BOOL EngDeletePalette(HPALETTE hpal);
// Copies up to cColors entries from iStart; returns the count copied (the
// palette's size when pulColors is NULL), 0 for a bad handle.
ULONG EngQueryPaletteEntries(HPALETTE hpal, ULONG iStart, ULONG cColors, ULONG* pulColors);
// Returns the PAL_ mode the palette was created with.
ULONG EngQueryPaletteMode(HPALETTE hpal);

// For a brush the host made, this returns its realized brush. A driver-made copy is answered from
// its public fields, as the note above says.
void* BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);
void* BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj);
// Gives the same device colour layout as iSolidColor.
ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo);

// STROBJ_vEnumStart restarts the enumeration. Each call hands back the next batch of glyph
// positions through pc and ppgpos.
BOOL STROBJ_bEnumPositionsOnly(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos);
void STROBJ_vEnumStart(STROBJ* pstro);
// Writes c advance widths, starting at glyph iFirst, in the 28.36 format of POINTQF.
BOOL STROBJ_bGetAdvanceWidths(STROBJ* pso, ULONG iFirst, ULONG c, POINTQF* pptqD);

ULONG FONTOBJ_cGetAllGlyphHandles(FONTOBJ* pfo, HGLYPH* phg);
FD_GLYPHSET* FONTOBJ_pfdg(FONTOBJ* pfo);

// Maps a source colour to the destination format using the translation object's table or flags.
ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor);
