// The render device record: one per Unidrv device object, from EnablePDEV
// to DisablePDEV. Nothing here throws across a hook; containers are used
// inside try blocks at the boundaries.
#pragma once
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <string>
#include <vector>

#include "drivercommon/privatedevmode.h"
#include "drivercommon/records.h"
#include "platform/devmode.h"
#include "platform/largebuffer.h"
#include "platform/unidrv/printoem.h"

namespace render {

constexpr DWORD kFlagPageStarted = 0x01;
constexpr DWORD kFlagDocStarted = 0x40;
constexpr DWORD kFlagJobStarted = 0x8000;

constexpr BYTE kNoObject = 0xF0;

// The outside colour adjustment library's entries.
using ColorAdjustmentNFn = INT (*)(BYTE* rgb, INT count, signed char brightness, signed char contrast,
                                   signed char saturation);

// Allocates without setting what it allocates: growing a buffer leaves
// its new bytes unset. Blocks of a large page and more are large blocks
// (platform/largebuffer.h): a fresh page-sized buffer costs a few faults, not
// thousands.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
  static constexpr size_t kLargeUnit = plat::kLargeBlock;
  template <typename U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <typename U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n < kLargeUnit / sizeof(T)) return std::allocator<T>::allocate(n);
    if (n > (SIZE_MAX - kLargeUnit) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(plat::AllocateLarge(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) {
    if (n < kLargeUnit / sizeof(T))
      std::allocator<T>::deallocate(p, n);
    else
      plat::FreeLarge(p, n * sizeof(T));
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0)
      ::new (static_cast<void*>(p)) U;
    else
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
// A page-sized work buffer that is written whole before it is read.
using WorkBuffer = std::vector<BYTE, UnsetAllocator<BYTE>>;
// The pixel values of a rectangle, row by row, written whole before read.
using PixelValues = std::vector<ULONG, UnsetAllocator<ULONG>>;
// The page's attribute mask: filled when made, its block kept for the next
// job's mask (platform/largebuffer.h).
using MaskBuffer = std::vector<BYTE, plat::LargeBufferAllocator<BYTE>>;

// Where the card's pixels lie in a raster: card pixel (x, y) is at
// rows[y] + cols[x].
struct CardMap {
  std::vector<const BYTE*> rows;
  std::vector<size_t> cols;
};

struct PageRecord {
  SHORT orientation = 0;
  SHORT paperSize = 0;
  INT turn = 0;
};

// Marked text whose pixels are put back before the page is sent. Columns
// are surface columns, rows page rows; bounds are inclusive.
struct MarkerRect {
  std::vector<BYTE> store;  // B, G, R per pixel; empty until first needed
  std::vector<BYTE> saved;  // one flag per pixel: stored once
  LONG left = 0, top = 0, right = 0, bottom = 0;
  LONG Width() const { return right - left + 1; }
  LONG Height() const { return bottom - top + 1; }
};

// Where a captured item's text lies on the page.
struct ItemPlace {
  LONG left = 0, right = 0, baseline = 0;
};

// A magnetic-stripe marker split over two runs: the characters of the
// marker still expected at the start of the next run.
struct SplitMarker {
  std::u16string rest;
  bool suffix = false;
};

// Everything from the flags onward: moved whole by ResetPDEV (the margins
// stay with the new record). It carries the format library's nine bound
// exports under their own names.
struct JobState : fm::FormatExports {
  DWORD flags = 0;
  bool refused = false;  // the format library refused a page: the job fails
  DWORD maskOffset = 0;
  // Band format of the page's first band.
  LONG bandWidth = 0;
  WORD bandBits = 0;
  DWORD bandCallback = 0;
  bool firstBandSeen = false;
  DWORD linesCollected = 0;
  DWORD bytesCollected = 0;
  std::u16string documentName;  // at most 64 characters
  DWORD pageNumber = 1;
  DWORD pageStartsSinceSend = 0;
  DWORD sideCounter = 0;
  DWORD pageOffset = 0;
  INT jobPageTotal = 0;
  std::vector<PageRecord> pageRecords;
  INT turnFlag = 0;
  // Magnetic-stripe capture.
  int currentTrack = 0;
  std::array<std::u16string, 3> trackText;
  std::array<std::vector<fm::MagneticTrackItem>, 3> items;
  std::array<std::vector<ItemPlace>, 3> itemPlaces;
  std::vector<MarkerRect> pending;
  std::vector<MarkerRect> finished;
  SplitMarker split;
  // Libraries.
  HMODULE fmModule = nullptr;
  HMODULE clModule = nullptr;
  ColorAdjustmentNFn ColorAdjustmentN = nullptr;
  void* GrayAdjustmentN = nullptr;
  void* GrayAdjustmentTRC = nullptr;
  void* StartRGBProfile = nullptr;
  void* ApplyRGBProfile = nullptr;
  void* EndRGBProfile = nullptr;
  // Working buffers of the strip rendering, kept for the job's pages: the
  // card, a slice of upright grey-bound rows, the strip and its attributes,
  // the sharpened page; where the card's pixels and marks lie.
  WorkBuffer card, upright, strip, attributes, sharpened;
  CardMap cardMap, maskMap;
  // The job's ICC transform, kept while its profiles stay the same.
  void* iccTransform = nullptr;
  std::string iccKey;
  std::string iccProfiles;  // the bytes of both profiles the transform was made from

  JobState() = default;
  JobState(const JobState&) = delete;
  JobState& operator=(const JobState&) = delete;
  JobState(JobState&&) = default;
  JobState& operator=(JobState&&) = default;
};

struct RenderPdev {
  PFN unidrv[INDEX_LAST + 1] = {};
  WorkBuffer page;  // the page buffer; size() is its length
  MaskBuffer mask;  // BlackMask
  bool maskClear = false;  // every mask byte is known to hold kNoObject
  LONG maskWidth = 0;      // the area the mask was made for
  LONG maskHeight = 0;
  LONG leftMargin = 0;
  LONG topMargin = 0;
  LONG physicalHeight = 0;  // of Unidrv's surface: the page buffer's expected rows
  HPALETTE palette = nullptr;  // the device's default palette
  PixelValues before;  // a drawing hook's pixels before its call, kept for the next
  JobState job;

  template <typename F>
  F Unidrv(ULONG index) const {
    return reinterpret_cast<F>(unidrv[index]);
  }
};

// Settings of a device object.
inline dc::PrivateDevMode* PrivateOf(DEVOBJ* pdevobj) {
  return pdevobj ? static_cast<dc::PrivateDevMode*>(pdevobj->pOEMDM) : nullptr;
}
inline RenderPdev* RecordOf(DEVOBJ* pdevobj) {
  return pdevobj ? static_cast<RenderPdev*>(pdevobj->pdevOEM) : nullptr;
}
inline DEVOBJ* DevObjOf(SURFOBJ* pso) { return pso ? static_cast<DEVOBJ*>(pso->dhpdev) : nullptr; }

// The printable area of the device object's settings for its public
// orientation; false when it cannot be used (no settings, orientation not
// 1 or 2, or a resolution factor other than 1 or 2).
bool PrintableAreaOf(DEVOBJ* pdevobj, LONG* width, LONG* height);

// The side settings the hooks use: the front side's when the job prints one
// side or the page number is odd, else the back side's.
const fm::SideSettings* HookSideOf(DEVOBJ* pdevobj, const RenderPdev* pdev);

// Creation (EnablePDEV); nullptr when it cannot be made.
RenderPdev* CreateRenderPdev(DEVOBJ* pdevobj, const WCHAR* printerName, GDIINFO* gdi, DEVINFO* devinfo,
                             const DRVENABLEDATA* unidrv);
void DestroyRenderPdev(RenderPdev* pdev);
// ResetPDEV's takeover: the new record takes the old one's job state, page
// buffer and mask (copies of both; its own are dropped).
bool TakeOverRenderPdev(RenderPdev* to, RenderPdev* from);

HRESULT ImageProcessing(DEVOBJ* pdevobj, BYTE* bits, BITMAPINFOHEADER* info, BYTE* colourTable, DWORD callbackId,
                        IPPARAMS* params, BYTE** result);

void ReleasePageBuffer(RenderPdev* pdev);
void FreePageBuffer(RenderPdev* pdev);
// Fills the mask with 0xF0 and clears the mask offset.
void ClearMask(RenderPdev* pdev);
// Frees the mask; one known to be clear is kept for the next mask of its
// size (of any device record), which then needs no filling.
void FreeMask(RenderPdev* pdev);
// (Re)makes the mask for the current printable area when it has none or
// its size no longer fits; a failed allocation leaves no mask (marking off).
void EnsureMask(DEVOBJ* pdevobj, RenderPdev* pdev);
// Empties the capture: items, marker rectangles and track buffers.
void ResetCapture(RenderPdev* pdev);
// Frees both libraries and clears their entries.
void FreeLibraries(RenderPdev* pdev);

// The mask byte of a band pixel, or nullptr when it has no mask position.
// Both give the mask to be written: it is no longer known to be clear.
BYTE* MaskAt(RenderPdev* pdev, LONG x, LONG y);
// The mask row of surface row y (as MaskAt places it): the byte of column x
// is row[leftMargin + x] for leftMargin + x in [0, maskWidth); nullptr when
// the row lies outside the mask.
BYTE* MaskRowAt(RenderPdev* pdev, LONG y);

}  // namespace render
