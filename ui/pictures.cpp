/*
 * Reads BMP and PNG images, from files or from the resource library's PNG resources, into
 * Picture's row-major pixel array, and checks the card bitmaps a user picks. DecodePicture picks
 * the decoder by the leading bytes and empties the picture on any failure, so callers see either a
 * whole image or none. Both decoders refuse images above kMaxPicturePixels before allocating.
 * BrowseCardBitmap runs the open-file dialog through BrowseForFile, then accepts the file only
 * when IsUsableCardBitmap's header and size checks pass, otherwise showing one of two messages.
 */
#include "ui/pictures.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/dib.h"
#include "platform/filehandle.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/msgbox.h"
#include "ui/module.h"

namespace ui {

namespace {

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t I32(const uint8_t* p) { return int32_t(U32(p)); }

constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;

// The BMP kinds taken: the bit count and compression of the info header,
// and a pixel count within bounds, before any pixel is decoded.
bool AcceptedBmp(const uint8_t* data, size_t size) {
  // The 12-byte OS/2 header is the shortest accepted, and its fields sit at other offsets than in
  // the 40-byte info header.
  if (size < kFileHeader + 12) return false;
  const uint32_t headerSize = U32(data + kFileHeader);
  int64_t width = 0, height = 0;
  unsigned bits = 0;
  uint32_t compression = 0;
  if (headerSize == 12) {  // OS/2: 16-bit sizes, no compression
    width = U16(data + kFileHeader + 4);
    height = U16(data + kFileHeader + 6);
    bits = U16(data + kFileHeader + 10);
  } else {
    if (headerSize < kInfoHeader || size < kFileHeader + kInfoHeader) return false;
    width = I32(data + kFileHeader + 4);
    height = I32(data + kFileHeader + 8);
    bits = U16(data + kFileHeader + 14);
    compression = U32(data + kFileHeader + 16);
  }
  if (height < 0) height = -height;
  // The sizes are 64-bit, so the product cannot overflow. A negative height only marks a top-down
  // bitmap.
  if (width <= 0 || height <= 0 || width * height > kMaxPicturePixels) return false;
  switch (compression) {
    // Compression 0 means uncompressed, which takes 1, 4, 8, 24 or 32 bits per pixel.
    case 0: return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
    case 1: return bits == 8;  // RLE8
    case 2: return bits == 4;  // RLE4
    default: return false;
  }
}

bool DecodeBmpPicture(const uint8_t* data, size_t size, Picture& out) {
  if (!AcceptedBmp(data, size)) return false;
  plat::Dib dib;
  if (!plat::ParseBmpFile(data, size, dib)) return false;
  out.Width = dib.Width;
  out.Height = dib.Height;
  out.Pixels.resize(size_t(dib.Width) * size_t(dib.Height));
  for (int32_t y = 0; y < dib.Height; ++y)
    for (int32_t x = 0; x < dib.Width; ++x) out.Pixels[size_t(y) * size_t(dib.Width) + size_t(x)] = dib.At(x, y);
  return true;
}

bool DecodePngPicture(const uint8_t* data, size_t size, Picture& out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  // The pixel limit is checked from the header alone, before the RGB buffer is allocated.
  if (image.width == 0 || image.height == 0 || int64_t(image.width) * image.height > kMaxPicturePixels) {
    png_image_free(&image);
    return false;
  }
  // Requesting RGB with no alpha makes libpng composite transparent pixels over the white
  // background passed below.
  image.format = PNG_FORMAT_RGB;
  const png_color white{255, 255, 255};
  std::vector<uint8_t> rgb(size_t(image.width) * image.height * 3);
  if (!png_image_finish_read(&image, &white, rgb.data(), png_int_32(image.width * 3), nullptr)) {
    png_image_free(&image);
    return false;
  }
  out.Width = int32_t(image.width);
  out.Height = int32_t(image.height);
  out.Pixels.resize(size_t(image.width) * image.height);
  for (size_t i = 0; i < out.Pixels.size(); ++i)
    out.Pixels[i] = uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
  return true;
}

}  // namespace

INT BrowseForFile(HWND owner, WCHAR* path, const WCHAR* filter) {
  if (!path) return 0;
  // The dialog gets a larger buffer than `path` can take back, so a long choice is caught rather
  // than truncated. `path` must hold at least 256 WCHARs and names the initial folder on entry.
  WCHAR chosen[520] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = chosen;
  ofn.nMaxFile = 520;
  ofn.lpstrInitialDir = path;
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOLONGNAMES;
  BOOL ok;
  {
    PageActivation activation;
    ok = GetOpenFileNameW(&ofn);
  }
  if (!ok) return 0;
  const size_t length = plat::WcsLen(chosen, 520);
  // A name longer than 255 characters clears `path` and returns kBrowsedPathTooLong. A result of 1
  // means `path` now holds the choice; 0 means the dialog was cancelled or failed.
  if (length > 255) {
    path[0] = 0;
    return kBrowsedPathTooLong;
  }
  std::memcpy(path, chosen, length * sizeof(WCHAR));
  path[length] = 0;
  return 1;
}

const WCHAR* RefusedCardBitmapMessage(const WCHAR* path) {
  std::error_code ec;
  // An empty path counts as missing. A file that exists but fails the checks gets the format
  // message.
  const bool exists = path[0] && std::filesystem::exists(plat::PathFromWide(plat::ViewOf(path, 260)), ec);
  return exists ? kCardFormatMessage : kInvalidPathMessage;
}

bool BrowseCardBitmap(HWND owner, const WCHAR* caption, WCHAR (&chosen)[260]) {
  const INT result = BrowseForFile(owner, chosen, kBitmapFilter);
  if (result == 0) return false;
  // A path too long to hand back whole counts as a file that is not there.
  const WCHAR* refused = result == kBrowsedPathTooLong ? kInvalidPathMessage
                         : IsUsableCardBitmap(chosen)  ? nullptr
                                                       : RefusedCardBitmapMessage(chosen);
  if (refused) MessageBoxW(owner, refused, caption, MB_OK);
  return !refused;
}

void DrawResourceFitted(HDC dc, const RECT& box, WORD id) {
  Picture picture;
  // A missing or undecodable resource leaves the picture empty, and DrawPictureFitted then draws
  // nothing.
  LoadPngResource(picture, id);
  DrawPictureFitted(dc, box, picture);
}

bool DrawFileFitted(HDC dc, const RECT& box, const WCHAR* path) {
  Picture picture;
  // Returns false, drawing nothing, for an empty path or a file that does not read or decode.
  if (!path[0] || !LoadPictureFile(path, picture)) return false;
  DrawPictureFitted(dc, box, picture);
  return true;
}

bool IsMonoCardHeader(const uint8_t* data, size_t size) {
  if (!data || size < kFileHeader + kInfoHeader) return false;
  const uint8_t* info = data + kFileHeader;
  // Only a 1-bit header with exactly these dimensions passes. A negative, top-down height of the
  // same size does not.
  return U16(info + 14) == 1 && I32(info + 4) == 2112 && I32(info + 8) == 1324;
}

bool IsMonoCardBitmap(const WCHAR* path) {
  // No file chosen counts as acceptable, as in IsWholeCardBitmap, so IsUsableCardBitmap passes an
  // empty path.
  if (!path || !path[0]) return true;
  plat::FileHandle file =
      plat::FileHandle::OpenForRead(plat::PathFromWide(plat::ViewOf(path, 260)), plat::Links::kFollow);
  if (!file) return false;
  uint8_t header[kFileHeader + kInfoHeader];
  return file.ReadAt(0, header, sizeof header) && IsMonoCardHeader(header, sizeof header);
}

bool IsWholeCardBitmap(const WCHAR* path) {
  if (!path || !path[0]) return true;
  plat::FileHandle file =
      plat::FileHandle::OpenForRead(plat::PathFromWide(plat::ViewOf(path, 260)), plat::Links::kFollow);
  uint8_t header[kFileHeader + kInfoHeader];
  const int64_t size = file ? file.Size() : -1;
  if (size < int64_t(sizeof header) || !file.ReadAt(0, header, sizeof header)) return false;
  const uint8_t* info = header + kFileHeader;
  const uint32_t infoSize = U32(info), bits = U16(info + 14), used = U32(info + 32);
  const int64_t width = I32(info + 4), height = I32(info + 8);
  // Accepts only uncompressed headers of 40 to 124 bytes with a width below 32768, a nonzero
  // height within ±32767, and at most 32 bits per pixel.
  if (infoSize < kInfoHeader || infoSize > 124 || U32(info + 16) != 0 || width <= 0 || width >= 32768 || height == 0 ||
      height <= -32768 || height >= 32768 || bits > 32)
    return false;
  const uint64_t full = bits <= 8 ? uint64_t(1) << bits : 0;
  // The palette has the header's colour count when that count is between 1 and 2^bits, and
  // otherwise all 2^bits entries. Above 8 bits there is no palette.
  const uint64_t entries = used >= 1 && used <= full ? used : full;
  const uint64_t pixelsAt = std::max<uint64_t>(U32(header + 10), kFileHeader + infoSize + entries * 4);
  const uint64_t rows = uint64_t(height < 0 ? -height : height);
  const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
  // Every pixel row must fit after the later of the stated pixel offset and the palette's end.
  // Example: a 2112-wide 1-bit bitmap has 2 palette entries, so its data starts at byte 62 or
  // later. Its rows are (2112+31)/32*4 = 264 bytes, so 1324 rows need 349536 bytes.
  return pixelsAt <= uint64_t(size) && uint64_t(size) - pixelsAt >= stride * rows;
}

bool IsUsableCardBitmap(const WCHAR* path) { return IsMonoCardBitmap(path) && IsWholeCardBitmap(path); }

bool DecodePicture(const uint8_t* data, size_t size, Picture& out) {
  // The picture is cleared first, so every failure leaves it empty, including input shorter than
  // the 8-byte PNG signature.
  out = Picture{};
  if (!data || size < 8) return false;
  static constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const bool decoded = std::memcmp(data, kPngSignature, 8) == 0 ? DecodePngPicture(data, size, out)
                       : data[0] == 'B' && data[1] == 'M'       ? DecodeBmpPicture(data, size, out)
                                                                : false;
  if (!decoded) out = Picture{};
  return decoded;
}

bool LoadPictureFile(const WCHAR* path, Picture& out) {
  out = Picture{};
  if (!path || !path[0]) return false;
  const auto bytes =
      plat::ReadFileBytes(plat::PathFromWide(plat::ViewOf(path, 260)), kMaxPictureFileBytes, plat::Links::kFollow);
  return bytes && DecodePicture(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), out);
}

bool LoadPngResource(Picture& picture, WORD id) {
  picture = Picture{};
  HMODULE library = Module().resources;
  // PNGs are stored under the custom resource type "PNG". Without the resource library, nothing is
  // found.
  HRSRC found = library ? FindResourceW(library, MAKEINTRESOURCEW(id), u"PNG") : nullptr;
  if (!found) return false;
  const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(library, found)));
  const DWORD size = SizeofResource(library, found);
  if (!bytes) return false;
  DecodePicture(bytes, size, picture);
  return true;
}

}  // namespace ui
