// The no-print mask of a card side: a fixed 1324 x 2112 raster in which a
// non-zero byte means that nothing may be printed on that pixel.
#pragma once
#include "drivercommon/records.h"
#include "formatter/job.h"
#include "platform/types.h"

namespace fm {

constexpr uint32_t kProtectWidth = 1324;
constexpr uint32_t kProtectHeight = 2112;
constexpr DWORD kProtectSize = kProtectWidth * kProtectHeight;  // 2796288

// Builds the mask of the side for a page. A null *mask is allocated
// (AllocZeroed; the caller frees it with FreeMemory); a given buffer must
// hold kProtectSize bytes and is drawn into without clearing. *size 0 means
// no mask.
int ProtectedAreaMaskFor(const SideSettings& side, const PageBlock& page, BYTE** mask, DWORD* size);
// The same for the page of a job, and of the calling thread's job.
int ProtectedAreaMask(JobRecord& job, BYTE** mask, DWORD* size);
int ProtectedAreaMask(BYTE** mask, DWORD* size);

// One ISO area in raster rows and columns, bounds inclusive.
struct ProtectRect {
  int top, bottom, left, right;
};
// Area 0, 1 or 2.
ProtectRect IsoProtectArea(int area);

}  // namespace fm
