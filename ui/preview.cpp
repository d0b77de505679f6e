// The sample preview's paint and SaveBitmapFile.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "ui/module.h"
#include "ui/previewdib.h"
#include "ui/sharedpages.h"

namespace ui {

namespace {

// Little-endian appends: BMP fields are stored low byte first.
void PutU16(std::vector<uint8_t>& out, uint16_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

}  // namespace

// Builds the file in memory in this order: the 14-byte file header, a 40-byte information header,
// the 12 bytes of masks when present, the colour table, then the rows. It works on a copy of
// dsBmih, so changes to the height and colour count stay local.
bool BitmapFileImage(const DIBSECTION& ds, const RGBQUAD* sectionTable, size_t sectionColours,
                     std::vector<uint8_t>* file) {
  BITMAPINFOHEADER header = ds.dsBmih;
  const bool bitfields = header.biCompression == BI_BITFIELDS;
  const unsigned depth = unsigned(header.biPlanes) * header.biBitCount;

  std::vector<RGBQUAD> table;
  if (depth <= 8) {
    // A depth of 1, 4 or 8 gets 2, 16 or 256 entries. Section colours beyond that are dropped, and
    // missing ones stay black.
    table.assign(size_t(1) << depth, RGBQUAD{});
    if (sectionTable) std::copy_n(sectionTable, std::min(sectionColours, table.size()), table.begin());
  } else {
    // Above 8 bits the table is a fixed 8 x 8 x 4 grid. Index r + 8g + 64b holds red 32r, green
    // 32g and blue 64b (RGBQUAD lists blue first), so index 73 (r 1, g 1, b 1) is red 32, green
    // 32, blue 64.
    table.resize(256);
    for (int b = 0; b < 4; ++b)
      for (int g = 0; g < 8; ++g)
        for (int r = 0; r < 8; ++r) table[size_t(r + 8 * g + 64 * b)] = {BYTE(64 * b), BYTE(32 * g), BYTE(32 * r), 0};
    header.biClrUsed = 256;
  }
  const int64_t rows = header.biHeight < 0 ? -int64_t(header.biHeight) : header.biHeight;
  const bool runLength = header.biCompression == BI_RLE8 || header.biCompression == BI_RLE4;
  // Rows are padded to 4 bytes: 2112 pixels at 1 bit give (2112 + 31) / 32 = 66 words, so 264
  // bytes.
  const uint64_t stride = (uint64_t(header.biWidth) * depth + 31) / 32 * 4;
  // Run-length data has no fixed row length, so its size comes from the header's image size.
  const uint64_t imageSize = runLength ? header.biSizeImage : stride * uint64_t(rows);
  // A top-down section is written bottom-up, the form BMP readers (the
  // preview's among them) take.
  const bool flip = !runLength && header.biHeight < 0;
  if (flip) header.biHeight = LONG(rows);
  // The colour masks of a BI_BITFIELDS section count with the table.
  uint64_t tableBytes = 4ull * (header.biClrUsed ? header.biClrUsed : (depth <= 8 ? 1u << depth : 0u));
  // Clamped so that a colour count larger than the table cannot read past it.
  tableBytes = std::min<uint64_t>(tableBytes, 4ull * table.size());
  if (bitfields) tableBytes += 12;
  // The section holds bmWidthBytes a row. An image larger than that is refused, as is a total that
  // would not fit the 32-bit size field.
  const uint64_t available = uint64_t(ds.dsBm.bmWidthBytes) * uint64_t(rows);
  if (!ds.dsBm.bmBits || imageSize > available || imageSize + tableBytes + 54 > UINT32_MAX) return false;

  file->clear();
  file->reserve(size_t(54 + tableBytes + imageSize));
  // The signature, the total size, two reserved words of 0, and the pixel offset just past the
  // headers and the table.
  PutU16(*file, 0x4D42);
  PutU32(*file, uint32_t(tableBytes + imageSize + 54));
  PutU32(*file, 0);
  PutU32(*file, uint32_t(54 + tableBytes));
  const auto* h = reinterpret_cast<const uint8_t*>(&header);
  file->insert(file->end(), h, h + 40);
  if (bitfields) {
    const auto* masks = reinterpret_cast<const uint8_t*>(ds.dsBitfields);
    file->insert(file->end(), masks, masks + 12);
  }
  const auto* colours = reinterpret_cast<const uint8_t*>(table.data());
  file->insert(file->end(), colours, colours + (tableBytes - (bitfields ? 12 : 0)));
  const auto* bits = static_cast<const uint8_t*>(ds.dsBm.bmBits);
  if (flip) {
    // The last section row is written first. Each row writes stride bytes but steps by the
    // section's own row width.
    for (int64_t row = rows - 1; row >= 0; --row) {
      const uint8_t* line = bits + uint64_t(row) * uint64_t(ds.dsBm.bmWidthBytes);
      file->insert(file->end(), line, line + stride);
    }
  } else {
    file->insert(file->end(), bits, bits + imageSize);
  }
  return true;
}

INT SaveBitmapFile(const WCHAR* path, HBITMAP bitmap) {
  // 0 means failure and 1 success.
  if (!path || !*path || !bitmap) return 0;
  DIBSECTION ds{};
  // A bitmap that is not a DIB section does not fill a whole DIBSECTION, so it is refused.
  if (GetObjectW(bitmap, sizeof ds, &ds) != int(sizeof ds)) return 0;
  const unsigned depth = unsigned(ds.dsBmih.biPlanes) * ds.dsBmih.biBitCount;
  std::vector<RGBQUAD> table;
  if (depth <= 8) {
    table.resize(size_t(1) << depth);
    // The colour table can only be read with the bitmap selected into a DC. The old object is put
    // back before the DC is deleted, and entries the call does not fill stay black.
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, bitmap);
    GetDIBColorTable(memory, 0, UINT(table.size()), table.data());
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  std::vector<uint8_t> file;
  if (!BitmapFileImage(ds, table.data(), table.size(), &file)) return 0;
  // Written beside the file and renamed over it (readers see the old file or
  // the new one whole). Not flushed to disk: the pictures are temporary
  // samples that every page start writes again, and a flush cost half a
  // sheet's start.
  const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
  return plat::ReplaceFileContents(std::filesystem::path(plat::Utf16ToUtf8(path)), bytes, 0600, false, true) ? 1 : 0;
}

// One paint of a sample file into a control: the picture, its palette and
// gamma belong to this paint alone.
INT PaintSampleFile(const std::filesystem::path& file, HWND control, HDC dc, const PreviewAdjustment* adjust,
                    const PreviewGamma* gamma) {
  // Returns 1 whatever happens; a file that does not load leaves the control unpainted.
  PalettePicture picture;
  if (!LoadPreviewBmp(file, &picture)) return 1;
  RECT client{};
  GetClientRect(control, &client);
  // Pictures that were 4- or 24-bit in the file get a light grey ground first.
  if (picture.fileBits != 8) {
    HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
    FillRect(dc, &client, grey);
    DeleteObject(grey);
  }
  // When the reduction fails, the paint ends after the ground is filled.
  if (picture.bitsPerPixel == 24 && !ReduceTo8Bits(&picture)) return 1;
  if (adjust) {
    ModuleState& m = Module();
    // The module's colour-adjustment entry, when set, replaces the built-in steps (see
    // AdjustPalette).
    AdjustPalette(&picture, adjust->Brightness, adjust->Contrast, adjust->Chroma,
                  reinterpret_cast<ColorAdjustmentFn>(m.colorAdjustmentN));
  }
  if (gamma) ApplyPreviewGamma(&picture, gamma->red, gamma->green, gamma->blue);
  DrawPreview(dc, picture, client);
  return 1;
}

INT SamplePreview(HWND, HDC dc, const PreviewAdjustment* adjust, WORD mode, const DRAWITEMSTRUCT* item,
                  const PreviewGamma* gamma) {
  // Only full redraws paint; selection and focus changes are ignored.
  if (!item || item->itemAction != ODA_DRAWENTIRE) return 1;
  WCHAR folder[261] = {};
  // GetTempPathW returns the length it needs when the buffer is too small. So 0 or anything above
  // 260 means failure, and nothing is painted.
  const DWORD length = GetTempPathW(261, folder);
  if (length == 0 || length > 260) return 1;
  // Mode 1 picks the colour sample and every other mode the grey one.
  const std::filesystem::path file =
      plat::PathFromWide(std::u16string_view(folder, length)) / (mode == 1 ? "vrncolor.bmp" : "vrngray.bmp");
  return PaintSampleFile(file, item->hwndItem, dc, adjust, gamma);
}

}  // namespace ui
