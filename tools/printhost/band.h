// The band the print host draws a page into: 24-bit rows, each padded to
// whole DWORDs. Before a band is drawn its bytes are white, except where
// the band's first object sets every pixel itself.
#pragma once
#include <cstddef>

#include "platform/types.h"
#include "platform/unidrv/winddi.h"
#include "tools/printhost/bmp.h"
#include "tools/printhost/pagedesc.h"

namespace plat::unidrv {

// Whether drawing the image object `o` with its picture sets each pixel of
// the object's rectangle (clipped) from the picture alone, whatever the band
// held there: a copy (CopyBits; BitBlt, StretchBlt or StretchBltROP with
// SRCCOPY). Blends, transparent copies and other raster operations read
// the band.
bool CopiesOverItsRectangle(const PageObject& o, const Picture& p);

// Whitens `rows` rows of `stride` bytes, all but the pixels of `kept` (band
// coordinates, `width` pixels a row; an empty rectangle keeps nothing). The
// padding after each row's pixels is whitened too.
void WhitenBand(BYTE* band, size_t stride, LONG width, LONG rows, const RECTL& kept);

}  // namespace plat::unidrv
