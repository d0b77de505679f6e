// The sample pictures of the graphics pages and the gamma dialog: the sample
// files in the temporary folder and the before and after pictures. Kept
// apart from the printing core's headers, whose bitmap types clash with the
// raster ones.
#pragma once
#include "ui/sharedpages.h"

namespace ui {

constexpr WORD kColourSample = 1154;
constexpr WORD kGreySample = 1155;

// Writes bitmap `id` of the resource library into the temporary folder as
// the file `name`. 1 when it was written whole.
INT WriteSampleFile(WORD id, const WCHAR* name);
// Bitmap `id` of the resource library at its own size at the item's
// top-left corner, pure red transparent.
void DrawBeforePicture(const DRAWITEMSTRUCT* item, WORD id);
// The item's current content in a memory DC, painted over by SamplePreview
// and copied back.
void DrawAfterPicture(HWND owner, const DRAWITEMSTRUCT* item, const PreviewAdjustment& adjust, WORD mode,
                      const PreviewGamma& gamma);

}  // namespace ui
