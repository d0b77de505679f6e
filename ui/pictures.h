// Pictures the layer pages and the protected-area dialog share: the open-file
// dialog, the card-bitmap check, bitmap and PNG loading and scaled drawing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/image.h"
#include "platform/ui/ownerdraw.h"
#include "platform/ui/winuser.h"

namespace ui {

// A picture as top-down rows of 0x00RRGGBB.
using Picture = plat::Image;
inline bool IsEmpty(const Picture& picture) { return picture.Width <= 0 || picture.Height <= 0; }

// The most pixels a loaded picture may have (4096 x 4096).
constexpr int64_t kMaxPicturePixels = int64_t(1) << 24;
// The largest picture file read.
constexpr size_t kMaxPictureFileBytes = size_t(64) << 20;

// BrowseForFile's answer for a chosen path of more than 255 characters: the
// buffer is left empty and the caller treats the file as missing.
constexpr INT kBrowsedPathTooLong = 2;
// The open-file dialog with `filter` (pairs ending in 0, a final 0). 1 with
// the chosen path in `path` (256 characters at least), 0 when cancelled,
// kBrowsedPathTooLong for a path that would not fit whole.
INT BrowseForFile(HWND owner, WCHAR* path, const WCHAR* filter);

// The messages for a browsed or stored card bitmap that is refused.
inline constexpr WCHAR kCardFormatMessage[] =
    u"The format of bitmap selected is not support. Select a monochrome bitmap and the size is 2112 x 1324 pixel.";
inline constexpr WCHAR kInvalidPathMessage[] = u"File path is invalid. Select again please.";
inline constexpr WCHAR kBitmapFilter[] = u"bitmap files(*.bmp)\0*.bmp\0";
// Why `path` is no card bitmap: the format message when the file exists,
// else the invalid-path message.
const WCHAR* RefusedCardBitmapMessage(const WCHAR* path);
// The open-file dialog for a card bitmap. True with the path in `chosen`;
// false when cancelled, and after a refused file's message (an OK box
// captioned `caption`). A file that is no usable card bitmap
// (IsUsableCardBitmap) gets the format message.
bool BrowseCardBitmap(HWND owner, const WCHAR* caption, WCHAR (&chosen)[260]);

// True when the file is a 1-bit bitmap of 2112 x 1324 pixels stored
// bottom-up (the signature is not checked), and for an empty path.
bool IsMonoCardBitmap(const WCHAR* path);
// The same check on the first bytes of a file (54 are read).
bool IsMonoCardHeader(const uint8_t* data, size_t size);
// True when the card bitmap at `path` can be read whole as the format library
// reads it: an uncompressed info header of 40 to 124 bytes, and every row
// inside the file after the headers, the colour table and the pixel offset.
// True for an empty path.
bool IsWholeCardBitmap(const WCHAR* path);
// Both: a card bitmap the format library reads whole (one cut short would
// print as no picture at all).
bool IsUsableCardBitmap(const WCHAR* path);

// Decodes a BMP (1, 4, 8, 24 or 32 bits; uncompressed, RLE4 or RLE8) or a
// PNG. False, with `out` empty, for anything else or a picture of more than
// kMaxPicturePixels.
bool DecodePicture(const uint8_t* data, size_t size, Picture& out);
// Reads a regular file of at most kMaxPictureFileBytes and decodes it.
bool LoadPictureFile(const WCHAR* path, Picture& out);

// Draws `picture` scaled into the rectangle at x, y by nearest-neighbour
// sampling, clipped to the DC's clip box. A width or height of 0 draws
// nothing; a negative one stands for the picture's own.
void DrawPictureScaled(HDC dc, int x, int y, int width, int height, const Picture& picture);

// The rectangle a picture of width x height takes when fitted into `box`:
// 4 pixels from the sides along its longer side, centred along the other.
RECT FittedRect(const RECT& box, int32_t width, int32_t height);
// The preview's grey ground (130, 130, 130) with its outline.
void PaintPreviewBackground(HDC dc, const RECT& box);
// The picture fitted into `box`; nothing for an empty picture.
void DrawPictureFitted(HDC dc, const RECT& box, const Picture& picture);
// The rectangle `shape` takes when fitted, filled black or white.
void FillPictureFitted(HDC dc, const RECT& box, const Picture& shape, bool black);

// The "PNG" resource `id`, or the picture file at `path` (false when it
// is empty or does not load), fitted into `box`.
void DrawResourceFitted(HDC dc, const RECT& box, WORD id);
bool DrawFileFitted(HDC dc, const RECT& box, const WCHAR* path);

// Loads the "PNG" resource `id` of the resource library into `picture`.
// True unless the resource cannot be read; `picture` stays empty when it
// does not decode.
bool LoadPngResource(Picture& picture, WORD id);

}  // namespace ui
