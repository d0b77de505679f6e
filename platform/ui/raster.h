// Raster GDI: DIB bitmaps of 1, 4, 8, 24 and 32 bits with colour tables,
// memory DCs, blits, fills and frames, RGBA icons, and the images of a
// resource module (bitmaps, icons, "PNG" pictures). Palette calls do
// nothing. A DC draws into the bitmap selected into it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/resources.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ownerdraw.h"

using HGDIOBJ = void*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
using HPALETTE = void*;  // as the engine's (platform/unidrv/winddi.h)

struct RGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;
};

// GetObjectW of a bitmap fills this when given room for it.
struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;  // biHeight negative for top-down rows
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
};

constexpr DWORD BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
constexpr UINT IMAGE_BITMAP = 0, IMAGE_ICON = 1;
constexpr UINT LR_DEFAULTCOLOR = 0, LR_CREATEDIBSECTION = 0x2000, LR_DEFAULTSIZE = 0x40, LR_SHARED = 0x8000;
constexpr UINT DI_NORMAL = 3;
constexpr int OBJ_BITMAP = 7;
constexpr int BLACK_BRUSH = 4;

HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// A 32-bit top-down bitmap, white.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// Bits of 1, 4, 8, 24 or 32 per pixel, uncompressed; *bits gets the pixels.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// Bitmaps and brushes; returns the previous one of that kind.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
int GetObjectW(HGDIOBJ object, int size, void* out);
// The colour table of the DIB selected into `dc`: entries copied.
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours);
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight,
                DWORD rop);
int SetStretchBltMode(HDC dc, int mode);
constexpr int NULLREGION = 1, SIMPLEREGION = 2;
// The rectangle the DC may draw in, in its own coordinates: its bitmap
// within its clip. NULLREGION when empty, 0 without a bitmap.
int GetClipBox(HDC dc, RECT* box);
int GetStretchBltMode(HDC dc);
// Brushes may also be a system colour index + 1.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT startScan, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage);
// Text in the UI font (fonts.h) at the DC's colours (background when OPAQUE).
BOOL TextOutW(HDC dc, int x, int y, const WCHAR* text, int length);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
UINT RealizePalette(HDC dc);

// Images of a module (plat::LoadModule, a resource table, or nullptr for the
// program's own): IMAGE_BITMAP keeps the DIB's depth and colour table;
// IMAGE_ICON gives an RGBA icon scaled to cx x cy (its own size for 0).
HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name);
HICON LoadIconW(HINSTANCE module, LPCWSTR name);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH background, UINT flags);
BOOL DestroyIcon(HICON icon);

namespace plat::ui {
// A "PNG" resource decoded into a 32-bit top-down bitmap; nullptr when
// missing or undecodable.
HBITMAP LoadPngResource(HMODULE module, WORD id);
HBITMAP DecodePng(const BYTE* bytes, size_t size);
// An icon's size, 0 x 0 for a bad handle.
SIZE IconSize(HICON icon);
// Pixels as RGB rows top-down (for tests and PNG writing).
bool ReadBitmapRgb(HBITMAP bitmap, int* width, int* height, std::vector<uint8_t>* rgb);
bool ReadIconRgba(HICON icon, int* width, int* height, std::vector<uint8_t>* rgba);
// The DC's bitmap, origin and clip (for drawing into part of a surface).
void SetDcOrigin(HDC dc, int x, int y, const RECT* clip);
HBITMAP BitmapOf(HDC dc);
bool IsBitmap(HGDIOBJ object);
bool IsIcon(const void* object);
// Frees a bitmap; false when it is selected into a DC or is no bitmap.
bool DeleteRasterObject(HGDIOBJ object);
// An RT_GROUP_ICON resource's bytes: a packed 32-bit DIB of size x size
// pixels; paint gives each pixel's 0xRRGGBB, y counted from the top, and 0
// leaves it transparent.
std::vector<BYTE> MakeIconResource(int size, const std::function<uint32_t(int x, int y)>& paint);
// Encodes RGB rows as PNG bytes; false when they cannot be encoded.
bool EncodePng(int width, int height, const std::vector<uint8_t>& rgb, std::string* bytes);
// Writes them as a file the user names (ReplaceFileContents with
// kUserFileMode): whole or not at all, never through a link.
bool WritePngFile(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);
}  // namespace plat::ui
