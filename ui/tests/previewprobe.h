// Raster probes for the page tests, kept apart from the printing core's
// headers, whose bitmap types clash with the raster ones.
#pragma once
#include <filesystem>

#include "platform/ui/winuser.h"

namespace vtest {

// Sends WM_DRAWITEM for control `id` (found in `dialog` and its pages) with
// a white width x height surface; the colour drawn at its centre.
COLORREF DrawItemCentre(HWND dialog, int id, int width, int height);
// Decodes every file of the folder as a PNG; the count that decoded, or -1
// when one did not.
int DecodePngFiles(const std::filesystem::path& folder);

}  // namespace vtest
