/*
 * Draws in software on in-memory surfaces. An HBITMAP__ holds DIB rows at 1, 4, 8, 24 or 32 bits.
 * An HDC__ points at one selected surface and adds an origin and an optional clip to every
 * coordinate. Pixels are read through DibView::Get and written through PutPixel as packed values
 * with red in the low byte and alpha in the top byte. Palette surfaces map writes to the nearest
 * table colour. Bitmaps and icons are recorded by kind in a registry, and every entry point checks
 * a handle there before casting it. Loading from resources and PNG builds bitmaps and icons
 * through NewBitmap and IconFromView.
 */
#include "platform/ui/raster.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/dib.h"
#include "platform/tempfiles.h"
#include "platform/ui/raster_internal.h"

using plat::ui::detail::DibView;

namespace {

// A handle is accepted only if it is registered with the kind the caller asks for, so an icon
// passed where a bitmap is expected is refused.
enum class Kind { Bitmap, Icon, Palette };
std::mutex g_objectsMutex;
// Never destroyed: a display thread may still draw while the program ends.
std::unordered_map<const void*, Kind>& g_objects = *new std::unordered_map<const void*, Kind>;

// Registering an address again overwrites its kind.
void Register(const void* object, Kind kind) {
  std::lock_guard lock(g_objectsMutex);
  g_objects[object] = kind;
}
bool IsKind(const void* object, Kind kind) {
  std::lock_guard lock(g_objectsMutex);
  auto it = g_objects.find(object);
  return it != g_objects.end() && it->second == kind;
}
bool Unregister(const void* object, Kind kind) {
  std::lock_guard lock(g_objectsMutex);
  auto it = g_objects.find(object);
  if (it == g_objects.end() || it->second != kind) return false;
  g_objects.erase(it);
  return true;
}

HBITMAP__* SurfaceOf(HDC dc) { return dc ? static_cast<HBITMAP__*>(dc->surface) : nullptr; }

// Rows are padded to 4-byte multiples. A width of 10 at 4 bits gives 40 bits, which rounds up to
// 64, or 8 bytes. A width of 3 at 24 bits gives 72 bits, which rounds up to 96, or 12 bytes.
int Stride(int width, int bits) { return ((width * bits + 31) / 32) * 4; }

// Red, green and blue sit in the same low 24 bits as a COLORREF, and alpha sits above them.
uint8_t Red(uint32_t c) { return uint8_t(c); }
uint8_t Green(uint32_t c) { return uint8_t(c >> 8); }
uint8_t Blue(uint32_t c) { return uint8_t(c >> 16); }
uint8_t Alpha(uint32_t c) { return uint8_t(c >> 24); }
uint32_t Pack(int r, int g, int b, int a = 255) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24; }

// The surface rectangle a DC may draw in.
RECT DrawArea(HDC dc, const HBITMAP__& s) {
  // The clip is in surface coordinates, that is, after the origin is added. An empty clip
  // rectangle stands for the whole surface. A clip that misses the surface gives an empty area,
  // and nothing is drawn.
  RECT area{0, 0, s.width, s.height};
  if (dc->clip.right > dc->clip.left && dc->clip.bottom > dc->clip.top) {
    area.left = std::max(area.left, dc->clip.left);
    area.top = std::max(area.top, dc->clip.top);
    area.right = std::min(area.right, dc->clip.right);
    area.bottom = std::min(area.bottom, dc->clip.bottom);
  }
  return area;
}

bool Inside(const RECT& r, int x, int y) { return x >= r.left && y >= r.top && x < r.right && y < r.bottom; }

// The result is always opaque. SRCAND and SRCPAINT combine the RGB bits of destination and source,
// and any other code copies the source.
uint32_t Rop(uint32_t dst, uint32_t src, DWORD rop) {
  switch (rop) {
    case SRCAND: return (dst & src & 0xFFFFFF) | 0xFF000000u;
    case SRCPAINT: return ((dst | src) & 0xFFFFFF) | 0xFF000000u;
    default: return (src & 0xFFFFFF) | 0xFF000000u;
  }
}

// Copies source pixels (by a mapping from destination pixel to source
// pixel) into the DC's surface.
template <typename SourceAt>
BOOL Transfer(HDC dst, int x, int y, int width, int height, DWORD rop, SourceAt sourceAt) {
  // A zero width or height succeeds and draws nothing. x and y are logical, so the DC origin is
  // added before the clip test. Pixels for which sourceAt gives false leave the destination as it
  // was.
  HBITMAP__* s = SurfaceOf(dst);
  if (s == nullptr || width < 0 || height < 0) return FALSE;
  if (rop != SRCCOPY && rop != SRCAND && rop != SRCPAINT) return FALSE;
  const RECT area = DrawArea(dst, *s);
  for (int j = 0; j < height; ++j) {
    const int sy = y + j + dst->origin.y;
    if (sy < area.top || sy >= area.bottom) continue;
    for (int i = 0; i < width; ++i) {
      const int sx = x + i + dst->origin.x;
      if (sx < area.left || sx >= area.right) continue;
      uint32_t src;
      if (!sourceAt(i, j, &src)) continue;
      plat::ui::detail::PutPixel(*s, sx, sy, Rop(plat::ui::detail::PixelAt(*s, sx, sy), src, rop));
    }
  }
  return TRUE;
}

// Handle values 1 to 32 are taken as a system colour index plus one, so a brush value of 6 reads
// GetSysColor(5). A null brush sets *ok to false. Any other value is dereferenced as an HBRUSH__.
COLORREF BrushColour(HBRUSH brush, bool* ok) {
  const auto value = reinterpret_cast<uintptr_t>(brush);
  *ok = true;
  if (value > 0 && value <= 32) return GetSysColor(int(value) - 1);
  if (brush == nullptr) {
    *ok = false;
    return 0;
  }
  return brush->colour;
}

}  // namespace

namespace plat::ui::detail {

uint32_t DibView::Get(int x, int y) const {
  // Out-of-range pixels read as 0, which is black with zero alpha.
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  // Bottom-up rows are flipped, so y always counts from the top of the picture.
  const uint8_t* row = data + size_t(topDown ? y : height - 1 - y) * size_t(stride);
  auto fromPalette = [&](unsigned index) {
    // An index past the palette gives opaque black. Palette colours are always opaque.
    if (index >= paletteCount) return Pack(0, 0, 0);
    const RGBQUAD& q = palette[index];
    return Pack(q.rgbRed, q.rgbGreen, q.rgbBlue);
  };
  switch (bits) {
    // Bits are packed from the most significant end. For x = 10, the pixel is in byte 1 at shift
    // 5; a 4-bit even x is the high nibble.
    case 1: return fromPalette((row[x / 8] >> (7 - x % 8)) & 1);
    case 4: return fromPalette((row[x / 2] >> (x % 2 ? 0 : 4)) & 15);
    case 8: return fromPalette(row[x]);
    // 24- and 32-bit rows store blue first. Only 32-bit pixels carry their own alpha; 24-bit
    // pixels come out opaque.
    case 24: return Pack(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
    default: return Pack(row[x * 4 + 2], row[x * 4 + 1], row[x * 4], row[x * 4 + 3]);
  }
}

// The view borrows the bitmap's storage and palette, and is valid only while the bitmap lives and
// is not resized.
DibView ViewOf(const HBITMAP__& b) {
  DibView v;
  v.width = b.width;
  v.height = b.height;
  v.bits = b.bits;
  v.stride = b.stride;
  v.topDown = b.topDown;
  v.data = b.storage.data();
  v.palette = b.palette.data();
  v.paletteCount = b.palette.size();
  return v;
}

// Only sizes from 1 to 32768 and the five supported depths are accepted. Storage starts zeroed. A
// palette longer than 2^bits is cut. A palette surface given no colours gets black and white.
HBITMAP NewBitmap(int width, int height, int bits, bool topDown, const RGBQUAD* palette, size_t paletteCount) {
  if (width <= 0 || height <= 0 || width > 32768 || height > 32768) return nullptr;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return nullptr;
  try {
    auto* b = new HBITMAP__;
    b->width = width;
    b->height = height;
    b->bits = bits;
    b->topDown = topDown;
    b->stride = Stride(width, bits);
    b->storage.assign(size_t(b->stride) * size_t(height), 0);
    if (bits <= 8) {
      b->palette.assign(palette, palette + std::min(paletteCount, size_t(1) << bits));
      if (b->palette.empty()) {
        b->palette.push_back({0, 0, 0, 0});
        b->palette.push_back({255, 255, 255, 0});
      }
    }
    Register(b, Kind::Bitmap);
    return b;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

uint32_t PixelAt(const HBITMAP__& b, int x, int y) { return ViewOf(b).Get(x, y); }

void PutPixel(HBITMAP__& b, int x, int y, uint32_t c) {
  // Writes outside the surface are ignored.
  if (x < 0 || y < 0 || x >= b.width || y >= b.height) return;
  uint8_t* row = b.Row(y);
  if (b.bits == 24) {
    row[x * 3] = Blue(c), row[x * 3 + 1] = Green(c), row[x * 3 + 2] = Red(c);
    return;
  }
  if (b.bits == 32) {
    row[x * 4] = Blue(c), row[x * 4 + 1] = Green(c), row[x * 4 + 2] = Red(c), row[x * 4 + 3] = Alpha(c);
    return;
  }
  // The nearest colour of the table.
  unsigned best = 0;
  // The nearest entry is found by squared RGB distance, and alpha is dropped; on a tie the lower
  // index wins. With black and white, (200,200,200) is 120000 from black and 9075 from white, so
  // it is stored as index 1.
  int bestD = 1 << 30;
  for (size_t i = 0; i < b.palette.size(); ++i) {
    const RGBQUAD& q = b.palette[i];
    const int dr = q.rgbRed - Red(c), dg = q.rgbGreen - Green(c), db = q.rgbBlue - Blue(c);
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestD) bestD = d, best = unsigned(i);
  }
  if (b.bits == 8) {
    row[x] = uint8_t(best);
  } else if (b.bits == 4) {
    const int shift = x % 2 ? 0 : 4;
    row[x / 2] = uint8_t((row[x / 2] & ~(15 << shift)) | (best << shift));
  } else {
    const uint8_t mask = uint8_t(0x80 >> (x % 8));
    // In 1-bit surfaces, any nonzero index sets the bit.
    row[x / 8] = best ? (row[x / 8] | mask) : (row[x / 8] & ~mask);
  }
}

}  // namespace plat::ui::detail

using plat::ui::detail::PixelAt;
using plat::ui::detail::PutPixel;

// The DC argument is ignored, and the new memory DC has no surface until a bitmap is selected.
HDC CreateCompatibleDC(HDC) {
  try {
    auto* dc = new HDC__;
    dc->memoryDc = true;
    return dc;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

BOOL DeleteDC(HDC dc) {
  if (dc == nullptr || !dc->memoryDc) return FALSE;
  // Its surface's selection count is dropped so DeleteRasterObject can later free the bitmap.
  if (HBITMAP__* s = SurfaceOf(dc)) --s->selected;
  delete dc;
  return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  HBITMAP b = plat::ui::detail::NewBitmap(width, height, 32, true, nullptr, 0);
  // Every byte is 0xFF, so the bitmap starts opaque white.
  if (b) std::fill(b->storage.begin(), b->storage.end(), 0xFF);
  return b;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  if (bits) *bits = nullptr;
  // Only uncompressed RGB DIBs in private memory are made. A negative biHeight means top-down
  // rows.
  if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof h || h.biCompression != BI_RGB || h.biHeight == 0 || h.biHeight < -32768) return nullptr;
  const int depth = h.biBitCount;
  // The colour count is biClrUsed, or 2^depth when biClrUsed is 0. NewBitmap then caps the count
  // at 2^depth.
  size_t colours = depth <= 8 ? (h.biClrUsed ? h.biClrUsed : (size_t(1) << depth)) : 0;
  HBITMAP b = plat::ui::detail::NewBitmap(h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight, depth, h.biHeight < 0,
                                          info->bmiColors, colours);
  if (b && bits) *bits = b->storage.data();
  return b;
}

// A bitmap goes only into a memory DC and swaps the selection counts; the previously selected
// bitmap, possibly null, is returned. Icons and palettes are refused. Any other object is stored
// as the DC's brush, and the previous brush is returned.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (dc == nullptr || object == nullptr) return nullptr;
  if (IsKind(object, Kind::Bitmap)) {
    if (!dc->memoryDc) return nullptr;
    HBITMAP__* old = SurfaceOf(dc);
    if (old) --old->selected;
    auto* b = static_cast<HBITMAP__*>(object);
    ++b->selected;
    dc->surface = b;
    return old;
  }
  if (IsKind(object, Kind::Icon) || IsKind(object, Kind::Palette)) return nullptr;
  void* old = dc->brush;
  dc->brush = object;
  return old;
}

int GetObjectW(HGDIOBJ object, int size, void* out) {
  if (!IsKind(object, Kind::Bitmap)) return 0;
  // A null out asks for the BITMAP size. A buffer large enough for DIBSECTION gets the DIB header
  // as well, with the orientation in biHeight's sign.
  if (out == nullptr) return int(sizeof(BITMAP));
  if (size < int(sizeof(BITMAP))) return 0;
  auto* b = static_cast<HBITMAP__*>(object);
  BITMAP info{0, b->width, b->height, b->stride, 1, WORD(b->bits), b->storage.data()};
  if (size >= int(sizeof(DIBSECTION))) {
    DIBSECTION section{};
    section.dsBm = info;
    BITMAPINFOHEADER& h = section.dsBmih;
    h.biSize = sizeof h;
    h.biWidth = b->width;
    h.biHeight = b->topDown ? -b->height : b->height;
    h.biPlanes = 1;
    h.biBitCount = WORD(b->bits);
    h.biCompression = BI_RGB;
    h.biSizeImage = DWORD(size_t(b->stride) * size_t(b->height));
    h.biClrUsed = DWORD(b->palette.size());
    std::memcpy(out, &section, sizeof section);
    return int(sizeof section);
  }
  std::memcpy(out, &info, sizeof info);
  return int(sizeof info);
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours) {
  HBITMAP__* s = SurfaceOf(dc);
  if (s == nullptr || colours == nullptr || start >= s->palette.size()) return 0;
  // The count is cut to what remains after start: for 16 colours, start 10 and count 20, 6 are
  // copied.
  count = std::min<UINT>(count, UINT(s->palette.size()) - start);
  std::copy_n(s->palette.begin() + start, count, colours);
  return count;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  HBITMAP__* s = SurfaceOf(dc);
  // 0xFFFFFFFF is returned for no surface or a point off the surface. Reads are not limited by the
  // clip, unlike SetPixel.
  if (s == nullptr) return 0xFFFFFFFFu;
  x += dc->origin.x, y += dc->origin.y;
  if (x < 0 || y < 0 || x >= s->width || y >= s->height) return 0xFFFFFFFFu;
  return PixelAt(*s, x, y) & 0xFFFFFF;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
  HBITMAP__* s = SurfaceOf(dc);
  if (s == nullptr) return 0xFFFFFFFFu;
  x += dc->origin.x, y += dc->origin.y;
  if (!Inside(DrawArea(dc, *s), x, y)) return 0xFFFFFFFFu;
  PutPixel(*s, x, y, (colour & 0xFFFFFF) | 0xFF000000u);
  // The colour actually stored is returned, which on a palette surface is the nearest table entry.
  return PixelAt(*s, x, y) & 0xFFFFFF;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
  HBITMAP__* from = SurfaceOf(src);
  if (from == nullptr) return FALSE;
  const DibView view = plat::ui::detail::ViewOf(*from);
  // Both DC origins apply, and source pixels off the source surface are skipped.
  const int ox = srcX + src->origin.x, oy = srcY + src->origin.y;
  return Transfer(dst, x, y, width, height, rop, [&](int i, int j, uint32_t* out) {
    const int sx = ox + i, sy = oy + j;
    if (sx < 0 || sy < 0 || sx >= view.width || sy >= view.height) return false;
    *out = view.Get(sx, sy);
    return true;
  });
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight,
                DWORD rop) {
  HBITMAP__* from = SurfaceOf(src);
  if (from == nullptr || srcWidth <= 0 || srcHeight <= 0) return FALSE;
  const DibView view = plat::ui::detail::ViewOf(*from);
  const int ox = srcX + src->origin.x, oy = srcY + src->origin.y;
  return Transfer(dst, x, y, width, height, rop, [&](int i, int j, uint32_t* out) {
    // Nearest-neighbour sampling: 4 destination pixels from 2 source pixels read source 0, 0, 1,
    // 1. A zero destination width runs no iterations, so it never divides. The stretch mode is not
    // consulted.
    const int sx = ox + int(int64_t(i) * srcWidth / width), sy = oy + int(int64_t(j) * srcHeight / height);
    if (sx < 0 || sy < 0 || sx >= view.width || sy >= view.height) return false;
    *out = view.Get(sx, sy);
    return true;
  });
}

// The mode is only stored. Values outside BLACKONWHITE..HALFTONE, or a null DC, give 0 and change
// nothing.
int SetStretchBltMode(HDC dc, int mode) {
  if (dc == nullptr || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  const int old = dc->stretchMode;
  dc->stretchMode = mode;
  return old;
}
int GetStretchBltMode(HDC dc) { return dc ? dc->stretchMode : 0; }

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  HBITMAP__* s = SurfaceOf(dc);
  bool ok = false;
  const COLORREF colour = BrushColour(brush, &ok);
  // The rectangle is in logical coordinates, and the fill is opaque. The result is 1 even when no
  // pixel falls inside the draw area.
  if (s == nullptr || rect == nullptr || !ok) return 0;
  const RECT area = DrawArea(dc, *s);
  for (int y = rect->top; y < rect->bottom; ++y)
    for (int x = rect->left; x < rect->right; ++x) {
      const int sx = x + dc->origin.x, sy = y + dc->origin.y;
      if (Inside(area, sx, sy)) PutPixel(*s, sx, sy, colour | 0xFF000000u);
    }
  return 1;
}

// A one-pixel border from four fills. The result is 1 only if all four succeed, and an empty
// rectangle gives 0.
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top) return 0;
  const RECT sides[4] = {{rect->left, rect->top, rect->right, rect->top + 1},
                         {rect->left, rect->bottom - 1, rect->right, rect->bottom},
                         {rect->left, rect->top, rect->left + 1, rect->bottom},
                         {rect->right - 1, rect->top, rect->right, rect->bottom}};
  int done = 1;
  for (const RECT& r : sides) done &= FillRect(dc, &r, brush);
  return done;
}

int GetClipBox(HDC dc, RECT* box) {
  HBITMAP__* s = SurfaceOf(dc);
  if (s == nullptr || box == nullptr) return 0;
  const RECT area = DrawArea(dc, *s);
  *box = {area.left - dc->origin.x, area.top - dc->origin.y, area.right - dc->origin.x, area.bottom - dc->origin.y};
  return area.right > area.left && area.bottom > area.top ? SIMPLEREGION : NULLREGION;
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT startScan, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage) {
  // A width or height above 32768 is refused.
  if (info == nullptr || bits == nullptr || usage != DIB_RGB_COLORS || width > 32768 || height > 32768) return 0;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof h || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0) return 0;
  DibView view;
  view.width = h.biWidth;
  view.bits = h.biBitCount;
  if (view.bits != 1 && view.bits != 4 && view.bits != 8 && view.bits != 24 && view.bits != 32) return 0;
  view.stride = Stride(view.width, view.bits);
  view.topDown = h.biHeight < 0;
  const int fullHeight = view.topDown ? -h.biHeight : h.biHeight;
  // The bits hold the scan lines [startScan, startScan + lines) of the DIB.
  if (startScan >= UINT(fullHeight)) return 0;
  lines = std::min<UINT>(lines, UINT(fullHeight) - startScan);
  view.height = int(lines);
  view.data = static_cast<const uint8_t*>(bits);
  view.palette = info->bmiColors;
  view.paletteCount = view.bits <= 8 ? (h.biClrUsed ? std::min<DWORD>(h.biClrUsed, 1u << view.bits) : 1u << view.bits) : 0;
  // Source rows counted from the DIB's top.
  const int top = view.topDown ? srcY : fullHeight - srcY - int(height);
  const int firstLine = view.topDown ? int(startScan) : fullHeight - int(startScan) - int(lines);
  Transfer(dc, x, y, int(width), int(height), SRCCOPY, [&](int i, int j, uint32_t* out) {
    const int row = top + j - firstLine;
    if (row < 0 || row >= view.height) return false;
    *out = view.Get(srcX + i, row);
    return srcX + i >= 0 && srcX + i < view.width;
  });
  // The number of lines in the band is returned whether or not anything landed on the surface.
  return int(lines);
}

BOOL TextOutW(HDC dc, int x, int y, const WCHAR* text, int length) {
  HBITMAP__* s = SurfaceOf(dc);
  if (s == nullptr || text == nullptr || length < 0) return FALSE;
  const std::u16string_view run(text, size_t(length));
  constexpr int kHeight = 12;
  const RECT area = DrawArea(dc, *s);
  const int sx = x + dc->origin.x, sy = y + dc->origin.y;
  if (dc->bkMode == OPAQUE) {
    // With OPAQUE, the text is first measured by a call with no surface. That width and the line
    // height give the background box, which is filled in logical coordinates with a brush of the
    // DC's background colour.
    const int w = plat::ui::detail::DrawTextLine(nullptr, area, 0, 0, run, 0, kHeight);
    const RECT box{x, y, x + w, y + plat::ui::detail::TextLineHeight(kHeight)};
    HBRUSH__ bk{dc->bkColour};
    FillRect(dc, &box, &bk);
  }
  plat::ui::detail::DrawTextLine(s, area, sx, sy, run, dc->textColour, kHeight);
  return TRUE;
}

// Palettes are not applied: selection returns the palette given, and realizing maps nothing.
HPALETTE SelectPalette(HDC, HPALETTE palette, BOOL) { return palette; }
UINT RealizePalette(HDC) { return 0; }

namespace {

HBITMAP BitmapFromView(const DibView& v, bool asRgba) {
  HBITMAP b = plat::ui::detail::NewBitmap(v.width, v.height, asRgba ? 32 : v.bits, asRgba ? true : v.topDown, v.palette,
                                          v.paletteCount);
  if (b == nullptr) return nullptr;
  // asRgba converts to a 32-bit top-down bitmap, with sources below 32 bits made opaque. Otherwise
  // the rows are copied raw in the source format and orientation.
  if (asRgba) {
    const bool hasAlpha = v.bits == 32;
    for (int y = 0; y < v.height; ++y)
      for (int x = 0; x < v.width; ++x) {
        const uint32_t c = v.Get(x, y);
        PutPixel(*b, x, y, hasAlpha ? c : (c | 0xFF000000u));
      }
  } else {
    for (int y = 0; y < v.height; ++y)
      std::memcpy(b->Row(y), v.data + size_t(v.topDown ? y : v.height - 1 - y) * size_t(v.stride), size_t(v.stride));
  }
  return b;
}

HICON IconFromView(const DibView& v, int cx, int cy) {
  // A size of 0 or less means the source's size. Sizes above 4096 are refused. The image is scaled
  // nearest-neighbour into 32-bit top-down pixels, and only the icon is registered, not its image.
  if (cx <= 0) cx = v.width;
  if (cy <= 0) cy = v.height;
  if (cx > 4096 || cy > 4096) return nullptr;
  try {
    auto* icon = new HICON__;
    HBITMAP__& b = icon->image;
    b.width = cx, b.height = cy, b.bits = 32, b.topDown = true, b.stride = cx * 4;
    b.storage.assign(size_t(b.stride) * size_t(cy), 0);
    const bool hasAlpha = v.bits == 32;
    for (int y = 0; y < cy; ++y)
      for (int x = 0; x < cx; ++x) {
        const uint32_t c = v.Get(int(int64_t(x) * v.width / cx), int(int64_t(y) * v.height / cy));
        PutPixel(b, x, y, hasAlpha ? c : (c | 0xFF000000u));
      }
    Register(icon, Kind::Icon);
    return icon;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  if (type != IMAGE_BITMAP && type != IMAGE_ICON) return nullptr;
  // Icon resources are looked up as RT_GROUP_ICON and parsed, like bitmaps, as one packed DIB.
  HRSRC r = FindResourceW(module, name, type == IMAGE_BITMAP ? RT_BITMAP : RT_GROUP_ICON);
  if (r == nullptr) return nullptr;
  plat::Dib dib;
  if (!plat::ParsePackedDib(r->bytes, r->size, dib)) return nullptr;
  std::vector<RGBQUAD> palette;
  // The parsed palette's low byte goes to rgbBlue.
  for (uint32_t c : dib.Palette) palette.push_back({BYTE(c), BYTE(c >> 8), BYTE(c >> 16), 0});
  DibView view;
  view.width = dib.Width;
  view.height = dib.Height;
  view.bits = dib.Bits;
  view.stride = int(dib.Stride);
  view.topDown = true;
  view.data = dib.Rows.data();
  view.palette = palette.data();
  view.paletteCount = palette.size();
  if (type == IMAGE_BITMAP) return BitmapFromView(view, false);
  // LR_DEFAULTSIZE with no size asked gives 32 by 32; other flags are ignored.
  if ((flags & LR_DEFAULTSIZE) != 0 && cx == 0 && cy == 0) cx = cy = 32;
  return IconFromView(view, cx, cy);
}

HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name) {
  return static_cast<HBITMAP>(LoadImageW(module, name, IMAGE_BITMAP, 0, 0, 0));
}

HICON LoadIconW(HINSTANCE module, LPCWSTR name) {
  return static_cast<HICON>(LoadImageW(module, name, IMAGE_ICON, 32, 32, 0));
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH background, UINT) {
  HBITMAP__* s = SurfaceOf(dc);
  if (s == nullptr || !IsKind(icon, Kind::Icon)) return FALSE;
  const HBITMAP__& img = icon->image;
  if (cx <= 0) cx = img.width;
  if (cy <= 0) cy = img.height;
  // The background, if given, is filled first, as opaque.
  if (background != nullptr) {
    const RECT box{x, y, x + cx, y + cy};
    FillRect(dc, &box, background);
  }
  const RECT area = DrawArea(dc, *s);
  for (int j = 0; j < cy; ++j)
    for (int i = 0; i < cx; ++i) {
      const int sx = x + i + dc->origin.x, sy = y + j + dc->origin.y;
      if (!Inside(area, sx, sy)) continue;
      const uint32_t c = PixelAt(img, int(int64_t(i) * img.width / cx), int(int64_t(j) * img.height / cy));
      const int a = Alpha(c);
      if (a == 0) continue;
      const uint32_t d = PixelAt(*s, sx, sy);
      // The blend rounds to nearest. With alpha 128, a source of 255 over a destination of 0 gives
      // (32640 + 127) / 255 = 128. Fully transparent pixels are skipped, and the result is written
      // opaque.
      auto mix = [a](int src, int dst) { return (src * a + dst * (255 - a) + 127) / 255; };
      PutPixel(*s, sx, sy, Pack(mix(Red(c), Red(d)), mix(Green(c), Green(d)), mix(Blue(c), Blue(d))));
    }
  return TRUE;
}

BOOL DestroyIcon(HICON icon) {
  // Only a registered icon is freed, so a second DestroyIcon on the same handle returns FALSE.
  if (!Unregister(icon, Kind::Icon)) return FALSE;
  delete icon;
  return TRUE;
}

namespace plat::ui {

HBITMAP DecodePng(const BYTE* bytes, size_t size) {
  if (bytes == nullptr || size == 0) return nullptr;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes, size)) return nullptr;
  // BGRA matches the byte order that Get reads from 32-bit rows, so libpng writes straight into
  // the bitmap's storage with its stride.
  image.format = PNG_FORMAT_BGRA;
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    return nullptr;
  }
  HBITMAP b = detail::NewBitmap(int(image.width), int(image.height), 32, true, nullptr, 0);
  if (b == nullptr) {
    png_image_free(&image);
    return nullptr;
  }
  if (!png_image_finish_read(&image, nullptr, b->storage.data(), b->stride, nullptr)) {
    png_image_free(&image);
    // Unregisters and frees the new bitmap; it is not selected anywhere yet.
    DeleteRasterObject(b);
    return nullptr;
  }
  return b;
}

HBITMAP LoadPngResource(HMODULE module, WORD id) {
  HRSRC r = FindResourceW(module, MAKEINTRESOURCEW(id), u"PNG");
  return r ? DecodePng(r->bytes, r->size) : nullptr;
}

SIZE IconSize(HICON icon) {
  if (!IsKind(icon, Kind::Icon)) return {0, 0};
  return {icon->image.width, icon->image.height};
}

// Output rows run top to bottom, 3 bytes per pixel in R, G, B order. Palette bitmaps are expanded
// through their table.
bool ReadBitmapRgb(HBITMAP bitmap, int* width, int* height, std::vector<uint8_t>* rgb) {
  if (!IsKind(bitmap, Kind::Bitmap) || width == nullptr || height == nullptr || rgb == nullptr) return false;
  *width = bitmap->width;
  *height = bitmap->height;
  rgb->resize(size_t(bitmap->width) * size_t(bitmap->height) * 3);
  size_t k = 0;
  for (int y = 0; y < bitmap->height; ++y)
    for (int x = 0; x < bitmap->width; ++x) {
      const uint32_t c = PixelAt(*bitmap, x, y);
      (*rgb)[k++] = Red(c), (*rgb)[k++] = Green(c), (*rgb)[k++] = Blue(c);
    }
  return true;
}

bool ReadIconRgba(HICON icon, int* width, int* height, std::vector<uint8_t>* rgba) {
  if (!IsKind(icon, Kind::Icon) || width == nullptr || height == nullptr || rgba == nullptr) return false;
  const HBITMAP__& b = icon->image;
  *width = b.width;
  *height = b.height;
  rgba->resize(size_t(b.width) * size_t(b.height) * 4);
  size_t k = 0;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) {
      const uint32_t c = PixelAt(b, x, y);
      (*rgba)[k++] = Red(c), (*rgba)[k++] = Green(c), (*rgba)[k++] = Blue(c), (*rgba)[k++] = Alpha(c);
    }
  return true;
}

// The origin is added to every logical coordinate. A null clip clears it, so the whole surface
// becomes drawable again.
void SetDcOrigin(HDC dc, int x, int y, const RECT* clip) {
  if (dc == nullptr) return;
  dc->origin = {x, y};
  dc->clip = clip ? *clip : RECT{0, 0, 0, 0};
}

HBITMAP BitmapOf(HDC dc) { return SurfaceOf(dc); }
bool IsBitmap(HGDIOBJ object) { return IsKind(object, Kind::Bitmap); }
bool IsIcon(const void* object) { return IsKind(object, Kind::Icon); }

bool DeleteRasterObject(HGDIOBJ object) {
  if (!IsKind(object, Kind::Bitmap)) return false;
  auto* b = static_cast<HBITMAP__*>(object);
  // Icons are not accepted here: they are freed by DestroyIcon.
  if (b->selected > 0) return false;  // still selected into a DC
  Unregister(b, Kind::Bitmap);
  delete b;
  return true;
}

bool EncodePng(int width, int height, const std::vector<uint8_t>& rgb, std::string* out) {
  if (width <= 0 || height <= 0 || rgb.size() < size_t(width) * size_t(height) * 3) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // The first call only asks for the encoded size. The second writes into a buffer of that size,
  // and the string is then cut to the size actually written.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), width * 3, nullptr) || size == 0) return false;
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), width * 3, nullptr)) return false;
  bytes.resize(size);
  *out = std::move(bytes);
  return true;
}

bool WritePngFile(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  std::string bytes;
  // Whole or not at all: a reader never sees a picture cut short, and a full
  // disk leaves nothing behind.
  return EncodePng(width, height, rgb, &bytes) && ReplaceFileContents(path, bytes, kUserFileMode);
}

// Builds a packed DIB: a header, then size by size 32-bit pixels, with no palette and no mask.
// paint gets y counted from the top, and rows are stored bottom-up. A colour of 0 leaves the pixel
// zero, which is fully transparent. Any other colour is stored opaque, with its low byte in the
// first (blue) slot.
std::vector<BYTE> MakeIconResource(int size, const std::function<uint32_t(int x, int y)>& paint) {
  if (size <= 0) return {};
  std::vector<BYTE> bytes(sizeof(BITMAPINFOHEADER) + size_t(size) * size_t(size) * 4, 0);
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = size;
  h.biHeight = size;
  h.biPlanes = 1;
  h.biBitCount = 32;
  h.biSizeImage = DWORD(size) * DWORD(size) * 4;
  std::memcpy(bytes.data(), &h, sizeof h);
  BYTE* px = bytes.data() + sizeof h;
  for (int row = 0; row < size; ++row) {
    const int y = size - 1 - row;  // bottom-up rows
    for (int x = 0; x < size; ++x) {
      const uint32_t c = paint(x, y);
      if (!c) continue;
      BYTE* p = px + (size_t(row) * size_t(size) + size_t(x)) * 4;
      p[0] = BYTE(c);
      p[1] = BYTE(c >> 8);
      p[2] = BYTE(c >> 16);
      p[3] = 0xFF;
    }
  }
  return bytes;
}

}  // namespace plat::ui
