/*
 * Creates, takes over and destroys the render device record, collects Unidrv's bands into its page
 * buffer, and keeps the attribute mask that the drawing hooks mark. CreateRenderPdev binds the
 * hooked Unidrv entries, derives the margins from the printable area and tells the status monitor.
 * ImageProcessing appends each band to the page, whitens the band and advances linesCollected,
 * which MaskAt and MaskRowAt add to band rows to reach mask rows. FreeMask and EnsureMask share a
 * single mutex-guarded clear mask across all records, so a new mask of the same size needs no
 * filling.
 */
#include "render/pdev.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "drivercommon/publicsettings.h"
#include "drivercommon/settings.h"
#include "platform/module.h"
#include "platform/text.h"
#include "render/hooks.h"
#include "render/monitor.h"
#include "render/pageroad.h"

namespace render {

bool PrintableAreaOf(DEVOBJ* pdevobj, LONG* width, LONG* height) {
  dc::PrivateDevMode* p = PrivateOf(pdevobj);
  if (!p || !pdevobj->pPublicDM) return false;
  SHORT orientation = pdevobj->pPublicDM->dmOrientation;
  // Integer division: a Resolution of 600 to 1199 gives factor 1, 1200 to 1799 gives 2, and 300
  // gives 0 and is refused.
  int factor = p->Resolution / 600;
  if ((orientation != DMORIENT_PORTRAIT && orientation != DMORIENT_LANDSCAPE) || (factor != 1 && factor != 2))
    return false;
  dc::PrintableArea area{};
  dc::GetPrintableArea(p, 0, orientation, &area);
  // A zero or negative area is refused, so no mask is ever sized from it.
  if (area.Width <= 0 || area.Height <= 0) return false;
  *width = area.Width;
  *height = area.Height;
  return true;
}

const fm::SideSettings* HookSideOf(DEVOBJ* pdevobj, const RenderPdev* pdev) {
  dc::PrivateDevMode* p = PrivateOf(pdevobj);
  if (!p || !pdevobj->pPublicDM) return nullptr;
  return &PageSideOf(p, pdevobj->pPublicDM, pdev->job.pageNumber);
}

RenderPdev* CreateRenderPdev(DEVOBJ* pdevobj, const WCHAR* printerName, GDIINFO* gdi, DEVINFO* devinfo,
                             const DRVENABLEDATA* unidrv) {
  // The nothrow form returns nullptr on failure instead of throwing across the hook.
  auto* pdev = new (std::nothrow) RenderPdev;
  if (!pdev) return nullptr;
  if (unidrv && unidrv->pdrvfn) {
    for (ULONG i = 0; i < unidrv->c; ++i) {
      ULONG index = unidrv->pdrvfn[i].iFunc;
      // Only hooked indexes within the table are stored; the rest stay null, and a repeated index
      // keeps its last entry.
      if (index <= INDEX_LAST && IsHookedIndex(index)) pdev->unidrv[index] = unidrv->pdrvfn[i].pfn;
    }
  }
  // The palette is recorded even when it was not made here.
  if (gdi && devinfo && gdi->cBitsPixel == 24) devinfo->hpalDefault = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  if (devinfo) {
    devinfo->flGraphicsCaps |= GCAPS_ICM;
    pdev->palette = devinfo->hpalDefault;
  }
  if (gdi) pdev->physicalHeight = gdi->szlPhysSize.cy;
  LONG w = 0, h = 0;
  if (gdi && PrintableAreaOf(pdevobj, &w, &h)) {
    // Integer division rounds towards zero, as the margins were always made.
    pdev->leftMargin = (w - gdi->szlPhysSize.cx) / 2;
    pdev->topMargin = (h - gdi->szlPhysSize.cy) / 2;
  }
  dc::PrivateDevMode* p = PrivateOf(pdevobj);
  if (p) {
    std::u16string name(plat::ViewOf(printerName, 4096));
    // The message reads "ShowSM/<printer>/" or "UnshowSM/<printer>/". Its result is ignored, so
    // the record is made even when the monitor does not answer.
    std::u16string message = (p->IsSmEnable ? u"ShowSM/" : u"UnshowSM/") + name + u"/";
    TellMonitor(message);
  }
  return pdev;
}

void DestroyRenderPdev(RenderPdev* pdev) {
  if (!pdev) return;
  FreeLibraries(pdev);
  ReleaseIccTransform(pdev->job);
  delete pdev;
}

bool TakeOverRenderPdev(RenderPdev* to, RenderPdev* from) {
  try {
    // The copies are made first, so a failed allocation returns false and leaves `to` as it was.
    WorkBuffer page(from->page);
    MaskBuffer mask(from->mask);
    to->page.swap(page);
    to->mask.swap(mask);
    to->maskWidth = from->maskWidth;
    to->maskHeight = from->maskHeight;
    to->maskClear = from->maskClear;
  } catch (...) {
    return false;
  }
  FreeLibraries(to);
  ReleaseIccTransform(to->job);
  to->job = std::move(from->job);
  // The old record gives up what it owned.
  from->job = JobState();
  return true;
}

void ReleasePageBuffer(RenderPdev* pdev) {
  // The room stays for the job's next page; EndDoc and DisablePDEV free it.
  pdev->page.clear();
}

// Swapping with an empty buffer gives the memory back, unlike clear().
void FreePageBuffer(RenderPdev* pdev) { WorkBuffer().swap(pdev->page); }

void ClearMask(RenderPdev* pdev) {
  if (!pdev->mask.empty()) std::memset(pdev->mask.data(), kNoObject, pdev->mask.size());
  pdev->maskClear = true;
  pdev->job.maskOffset = 0;
}

namespace {

// A clear mask given up, for the next one of its size.
struct KeptMask {
  std::mutex mutex;
  MaskBuffer mask;
  LONG width = 0, height = 0;
};

KeptMask& Kept() {
  static KeptMask* kept = new KeptMask;  // never destroyed: used until exit
  return *kept;
}

}  // namespace

void FreeMask(RenderPdev* pdev) {
  MaskBuffer mask;
  mask.swap(pdev->mask);
  // Only a mask still known to be clear whose size matches its recorded width and height is kept.
  // The previously kept mask lands in the local and is freed when the function returns, after the
  // lock is released.
  if (pdev->maskClear && !mask.empty() && mask.size() == size_t(pdev->maskWidth) * size_t(pdev->maskHeight)) {
    KeptMask& k = Kept();
    std::lock_guard<std::mutex> guard(k.mutex);
    k.mask.swap(mask);
    k.width = pdev->maskWidth;
    k.height = pdev->maskHeight;
  }
  pdev->maskWidth = pdev->maskHeight = 0;
  pdev->maskClear = false;
}

void EnsureMask(DEVOBJ* pdevobj, RenderPdev* pdev) {
  LONG w = 0, h = 0;
  if (!PrintableAreaOf(pdevobj, &w, &h)) {
    FreeMask(pdev);
    return;
  }
  // A mask of the right size is kept as it is, marks included.
  if (!pdev->mask.empty() && pdev->maskWidth == w && pdev->maskHeight == h) return;
  FreeMask(pdev);
  {
    KeptMask& k = Kept();
    std::lock_guard<std::mutex> guard(k.mutex);
    if (!k.mask.empty() && k.width == w && k.height == h) {
      // The kept mask is clear, so the fill below is skipped for it.
      pdev->mask.swap(k.mask);  // pdev's was given up above: k keeps none
      k.width = k.height = 0;
    }
  }
  try {
    // If this throws, the mask stays empty and FreeMask has already zeroed its size, so MaskAt and
    // MaskRowAt give nullptr.
    if (pdev->mask.empty()) pdev->mask.assign(size_t(w) * size_t(h), kNoObject);
    pdev->maskWidth = w;
    pdev->maskHeight = h;
    pdev->maskClear = true;
  } catch (...) {
    // Marking is off for this page.
  }
  pdev->job.maskOffset = 0;
}

void ResetCapture(RenderPdev* pdev) {
  // Swapping with empty containers releases their memory as well as their contents.
  for (auto& list : pdev->job.items) std::vector<fm::MagneticTrackItem>().swap(list);
  for (auto& list : pdev->job.itemPlaces) std::vector<ItemPlace>().swap(list);
  std::vector<MarkerRect>().swap(pdev->job.pending);
  std::vector<MarkerRect>().swap(pdev->job.finished);
  for (auto& text : pdev->job.trackText) std::u16string().swap(text);
  pdev->job.split = SplitMarker();
}

void FreeLibraries(RenderPdev* pdev) {
  JobState& j = pdev->job;
  if (j.fmModule) plat::FreeModule(j.fmModule);
  j.fmModule = nullptr;
  // Resets the format library's entries, which are held in JobState's base.
  static_cast<fm::FormatExports&>(j) = {};
  if (j.clModule) plat::FreeModule(j.clModule);
  j.clModule = nullptr;
  j.ColorAdjustmentN = nullptr;
  j.GrayAdjustmentN = j.GrayAdjustmentTRC = j.StartRGBProfile = j.ApplyRGBProfile = j.EndRGBProfile = nullptr;
}

BYTE* MaskAt(RenderPdev* pdev, LONG x, LONG y) {
  if (pdev->mask.empty()) return nullptr;
  int64_t column = int64_t(pdev->leftMargin) + x;
  // Sums are taken in 64 bits. Example: topMargin 40, linesCollected 200 and y 5 give mask row
  // 245; leftMargin 50 with x -60 gives column -10, which yields nullptr.
  int64_t row = int64_t(pdev->topMargin) + int64_t(pdev->job.linesCollected) + y;
  if (column < 0 || row < 0 || column >= pdev->maskWidth || row >= pdev->maskHeight) return nullptr;
  size_t index = size_t(row) * size_t(pdev->maskWidth) + size_t(column);
  if (index >= pdev->mask.size()) return nullptr;
  // The caller may write the byte, so FreeMask can no longer keep this mask as clear.
  pdev->maskClear = false;
  return &pdev->mask[index];
}

BYTE* MaskRowAt(RenderPdev* pdev, LONG y) {
  const int64_t row = int64_t(pdev->topMargin) + int64_t(pdev->job.linesCollected) + y;
  if (pdev->mask.empty() || pdev->maskWidth <= 0 || row < 0 || row >= pdev->maskHeight) return nullptr;
  // Checks that the whole row lies inside the buffer, not only its first byte.
  if (size_t(row + 1) * size_t(pdev->maskWidth) > pdev->mask.size()) return nullptr;
  pdev->maskClear = false;
  return pdev->mask.data() + size_t(row) * size_t(pdev->maskWidth);
}

namespace {

// Row length of a band in bytes (DWORD-padded); 0 when it overflows.
uint64_t RowBytes(LONG width, WORD bits) { return ((uint64_t(width) * bits + 31) / 32) * 4; }

// Drops the collected page and resets the counters, so the next band starts a fresh page.
void ForgetPage(RenderPdev* pdev) {
  FreePageBuffer(pdev);
  pdev->job.linesCollected = 0;
  pdev->job.bytesCollected = 0;
  pdev->job.pageOffset = 0;
  pdev->job.firstBandSeen = false;
}

}  // namespace

HRESULT ImageProcessing(DEVOBJ* pdevobj, BYTE* bits, BITMAPINFOHEADER* info, BYTE*, DWORD callbackId,
                        IPPARAMS* params, BYTE** result) {
  // Cleared first, so every failing path leaves *result null.
  if (result) *result = nullptr;
  RenderPdev* pdev = RecordOf(pdevobj);
  if (!pdev || !info) return E_FAIL;
  JobState& j = pdev->job;
  bool blank = params && params->bBlankBand;
  if (!blank && !bits) return E_FAIL;
  if (info->biWidth <= 0 || info->biBitCount == 0 || info->biHeight == 0) return E_FAIL;
  // A negative height marks a top-down band; negating in 64 bits avoids overflow at the smallest
  // LONG.
  uint64_t lines = info->biHeight < 0 ? uint64_t(-int64_t(info->biHeight)) : uint64_t(info->biHeight);
  // Example: width 1000 at 24 bits gives (24000 + 31) / 32 * 4 = 3000 bytes a row; 64 lines give
  // 192000.
  uint64_t expected = RowBytes(info->biWidth, info->biBitCount) * lines;
  uint64_t size = info->biSizeImage ? info->biSizeImage : expected;
  // A stated size must equal the computed one, and it must fit the DWORD counters.
  if (size != expected || size > std::numeric_limits<DWORD>::max()) return E_FAIL;
  // Every later band must keep the first band's width and depth.
  if (j.firstBandSeen && (info->biWidth != j.bandWidth || info->biBitCount != j.bandBits)) return E_FAIL;
  if (uint64_t(j.linesCollected) + lines > std::numeric_limits<DWORD>::max() ||
      uint64_t(j.bytesCollected) + size > std::numeric_limits<DWORD>::max() ||
      uint64_t(pdev->page.size()) + size > std::numeric_limits<DWORD>::max())
    return E_FAIL;

  if (!j.firstBandSeen) {
    if (callbackId == 2 || callbackId == 3) {
      ULONG entries[256];
      ULONG want = callbackId == 2 ? 16 : 256;
      // With callbacks 2 and 3, the device palette must yield 16 or 256 entries before the first
      // band is accepted.
      if (EngQueryPaletteEntries(pdev->palette, 0, want, entries) != want) return E_FAIL;
    }
    j.firstBandSeen = true;
    j.bandWidth = info->biWidth;
    j.bandBits = info->biBitCount;
    j.bandCallback = callbackId;
  }

  size_t old = pdev->page.size();
  try {
    // Room for the whole physical page at once, then geometric growth.
    size_t whole = size_t(RowBytes(info->biWidth, info->biBitCount)) * size_t(std::max<LONG>(pdev->physicalHeight, 0));
    if (pdev->page.capacity() < old + size)
      pdev->page.reserve(std::max<size_t>({old + size, old + old / 2, std::min<size_t>(whole, 1u << 30)}));
    pdev->page.resize(old + size);
  } catch (...) {
    // Failing to grow drops the whole page, not just this band.
    ForgetPage(pdev);
    return E_FAIL;
  }
  j.linesCollected += DWORD(lines);
  j.bytesCollected += DWORD(size);
  // The mask index of the row just after the collected lines. Example: topMargin 40, 264 lines
  // collected and maskWidth 4800 give 1459200.
  j.maskOffset = DWORD((uint64_t(std::max<LONG>(pdev->topMargin, 0)) + j.linesCollected) * uint64_t(pdev->maskWidth));
  if (blank) {
    // A blank band enters the page as white, and so do its bits when present.
    std::memset(pdev->page.data() + old, 0xFF, size);
    if (bits) std::memset(bits, 0xFF, size);
  } else {
    // The band is whitened piece by piece right after its piece is copied,
    // while that piece is still in the cache.
    constexpr size_t kPiece = 16 << 10;
    for (size_t at = 0; at < size; at += kPiece) {
      const size_t n = std::min(kPiece, size - at);
      std::memcpy(pdev->page.data() + old + at, bits + at, n);
      std::memset(bits + at, 0xFF, n);
    }
  }
  // On success *result is set to the non-null value 1.
  if (result) *result = reinterpret_cast<BYTE*>(1);
  return S_OK;
}

}  // namespace render
