// Special-panel masks: the page-sized byte mask of one layer (H, I, S, F)
// from a printer-data panel image or from the layer's settings.
#pragma once
#include "drivercommon/records.h"
#include "formatter/job.h"
#include "platform/types.h"

namespace fm {

// Builds the mask of layer slot 0..3 for the job's page: Width x Lines
// bytes, 0 = no panel. A null *mask is allocated (AllocZeroed; the caller
// frees it with FreeMemory); a smaller given buffer is replaced. 1 on
// success, 0 on failure (mask unchanged, but for Coverage 4 and up, which
// delivers an all-zero mask).
int BuildPanelMask(JobRecord& job, int slot, BYTE** mask, DWORD* size, const SideSettings* side);
int BuildPanelMask(int slot, BYTE** mask, DWORD* size, const SideSettings* side);

// The protected raster placed on the page as strip separation reads it:
// page row y, column x takes raster row y / scale, column x; 0 outside.
void PlaceProtectedRaster(const BYTE* raster, BYTE* page, uint32_t width, uint32_t lines, int scale);
// Rows per protected-raster row: Resolution / 600, at least 1.
int ResolutionScale(const DocBlock& doc);

}  // namespace fm
