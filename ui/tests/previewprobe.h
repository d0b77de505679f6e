// Raster probes for the page tests, kept apart from the printing core's
// headers, whose bitmap types clash with the raster ones.
#pragma once
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/ui/winuser.h"

namespace vtest {

// Sends WM_DRAWITEM for control `id` (found in `dialog` and its pages) with
// a white width x height surface; the colour drawn at its centre.
COLORREF DrawItemCentre(HWND dialog, int id, int width, int height);
// Every pixel (0x00RRGGBB, rows top-down) that `draw` paints into a white
// width x height surface, and that WM_DRAWITEM of control `id` (a whole
// drawing) paints.
std::vector<uint32_t> PaintedPixels(int width, int height, const std::function<void(HDC, const RECT&)>& draw);
std::vector<uint32_t> DrawItemPixels(HWND dialog, int id, int width, int height);
// Decodes every file of the folder as a PNG; the count that decoded, or -1
// when one did not.
int DecodePngFiles(const std::filesystem::path& folder);

}  // namespace vtest
