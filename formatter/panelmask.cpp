/*
 * Builds the mask of one of four layer slots of a side: a Width by Lines byte page delivered into
 * the caller's buffer. A panel image path stored in the printer data for this page and slot comes
 * first; that image is read fitted, halftoned into marks and mapped through the layer's colour
 * rule. Without one, the layer's Coverage picks nothing, a solid value, a bitmap file, or the
 * protected-area raster placed by PlaceProtectedRaster. Deliver either hands over the page or
 * copies it into the caller's buffer, and frees what is not kept.
 */
#include "formatter/panelmask.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "formatter/bitmapreader.h"
#include "formatter/panelstore.h"
#include "formatter/protectedarea.h"
#include "halftone/halftone.h"
#include "platform/filehandle.h"
#include "platform/text.h"

namespace fm {

namespace {

// Replaces each byte by the layer value where the picture is marked
// (non-zero) or unmarked, as Color says.
void ApplyColourTable(BYTE* page, const BYTE* marks, size_t count, const LayerRecord& layer) {
  // Example: with Value 200 and Color 0, a marked byte becomes 0 and an unmarked byte 200; with
  // any other Color it is the reverse.
  const BYTE unmarked = layer.Color == 0 ? layer.Value : 0;
  const BYTE marked = layer.Color == 0 ? 0 : layer.Value;
  for (size_t i = 0; i < count; ++i) page[i] = marks[i] ? marked : unmarked;
}

// A terminated copy of a fixed path field.
void CopyPath(WCHAR (&dst)[261], const WCHAR (&src)[260]) {
  // All 260 units are copied and the extra slot is zeroed, so even a field with no terminator
  // ends.
  std::memcpy(dst, src, sizeof src);
  dst[260] = 0;
}

// Hands the page buffer to the caller as the interface says; takes
// ownership of page.
void Deliver(BYTE* page, size_t pageSize, BYTE** mask, DWORD* size) {
  // No caller buffer: the page is handed over. A buffer too small: it is freed and replaced.
  // Otherwise the page is copied in, and the caller's larger size is left as it is.
  if (!*mask) {
    *mask = page;
    *size = DWORD(pageSize);
    return;
  }
  if (*size < pageSize) {
    FreeMemory(*mask);
    *mask = page;
    *size = DWORD(pageSize);
    return;
  }
  std::memcpy(*mask, page, pageSize);
  FreeMemory(page);
}

}  // namespace

// Example: 1200 gives 2; 300 gives 0, raised to 1.
int ResolutionScale(const DocBlock& doc) { return std::max(doc.Resolution / 600, 1); }

// Page row y takes raster row y / scale, while columns are not scaled but cut to kProtectWidth.
// Rows and columns past the raster are zero. Example: with scale 2, page rows 0 and 1 both copy
// raster row 0.
void PlaceProtectedRaster(const BYTE* raster, BYTE* page, uint32_t width, uint32_t lines, int scale) {
  if (scale < 1) scale = 1;
  const size_t cols = std::min<size_t>(width, kProtectWidth);
  for (size_t y = 0; y < lines; ++y) {
    BYTE* row = page + y * width;
    const size_t ry = y / size_t(scale);
    if (ry >= kProtectHeight) {
      std::memset(row, 0, width);
      continue;
    }
    std::memcpy(row, raster + ry * kProtectWidth, cols);
    if (cols < width) std::memset(row + cols, 0, width - cols);
  }
}

int BuildPanelMask(JobRecord& job, int slot, BYTE** mask, DWORD* size, const SideSettings* side) {
  if (!mask || !size || !side || slot < 0 || slot > 3) return 0;
  const LayerRecord& layer = side->Layers[slot];
  const uint32_t width = job.Width, lines = job.Lines;
  const size_t pageSize = size_t(width) * lines;
  // The size must fit the DWORD the caller receives.
  if (pageSize > 0xFFFFFFFFu) return 0;

  BYTE* page = static_cast<BYTE*>(AllocZeroed(pageSize ? pageSize : 1));
  if (!page) return 0;

  std::u16string imagePath;
  if (ReadPanelImagePath(job.PrinterHandle, job.Doc.DocumentName, imagePath, job.PageNumber, kPanelTags[slot])) {
    BitmapReader reader;
    reader.LoadFileFitted(imagePath.c_str(), page, width, lines, job.Page.Rotate180);
    BYTE* marks = static_cast<BYTE*>(AllocZeroed(pageSize ? pageSize : 1));
    if (!marks) {
      FreeMemory(page);
      return 0;
    }
    HalftoneContext context;
    InitHalftoneContext(&context);
    HalftonePlane(&context, layer.Halftone, page, marks, lines, width, width, 0, 10);
    ReleaseHalftoneContext(&context);
    ApplyColourTable(page, marks, pageSize, layer);
    FreeMemory(marks);
    Deliver(page, pageSize, mask, size);
    return 1;
  }

  int result = 1;
  // Coverage 0 delivers nothing and leaves the caller's buffer as it was; any value not handled
  // below delivers a zeroed page but returns 0.
  switch (layer.Coverage) {
    case 0:
      FreeMemory(page);
      return 1;
    case 1:
      std::memset(page, layer.Value, pageSize);
      break;
    case 2:
      if (layer.BitmapPath[0] == 0) {
        // Without a path, only slot 0 is filled solid; the other slots deliver nothing.
        if (slot != 0) {
          FreeMemory(page);
          return 1;
        }
        std::memset(page, layer.Value, pageSize);
      } else {
        WCHAR path[261];
        CopyPath(path, layer.BitmapPath);
        // A layer the settings ask for and that cannot be read fails the job.
        BitmapReader reader;
        std::string why;
        if (!reader.LoadNamedFileFitted(path, page, width, lines, job.Page.Rotate180, &why)) {
          plat::SetFileProblem("cannot read the layer bitmap", plat::Utf16ToUtf8(plat::ViewOf(path)), why);
          FreeMemory(page);
          return 0;
        }
        // Marks and output are the same buffer: each byte is read before it is written at the same
        // index, and any non-zero pixel counts as marked.
        ApplyColourTable(page, page, pageSize, layer);
      }
      break;
    case 3: {
      BYTE* raster = nullptr;
      DWORD rasterSize = 0;
      if (!ProtectedAreaMaskFor(*side, job.Page, &raster, &rasterSize)) {
        // The raster is freed on failure too, in case the call filled it before failing.
        FreeMemory(raster);
        FreeMemory(page);
        return 0;
      }
      if (raster && rasterSize) PlaceProtectedRaster(raster, page, width, lines, ResolutionScale(job.Doc));
      FreeMemory(raster);
      break;
    }
    default:  // a card design file, or an unknown coverage
      result = 0;
      break;
  }
  Deliver(page, pageSize, mask, size);
  return result;
}

// Uses the calling thread's record; returns 0 when the thread has none.
int BuildPanelMask(int slot, BYTE** mask, DWORD* size, const SideSettings* side) {
  JobRecord* job = LookupJob();
  return job ? BuildPanelMask(*job, slot, mask, size, side) : 0;
}

}  // namespace fm
