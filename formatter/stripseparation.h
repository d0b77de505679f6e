// Strip separation: the pixels of a strip become the seven planes of the
// page (Yellow, Magenta, Cyan, Black, Black2 and two special panels),
// appended row by row to the page's plane files.
#pragma once
#include <algorithm>

#include "drivercommon/records.h"
#include "formatter/job.h"
#include "platform/types.h"

namespace fm {

// Plane indexes of the line buffer and the first plane file set.
enum PlaneIndex { kPlaneYellow = 0, kPlaneMagenta, kPlaneCyan, kPlaneBlack, kPlaneBlack2, kPlanePanel1, kPlanePanel2 };

// True when no channel exceeds the side's black level (levels B, G, R,
// compared as unsigned 16-bit).
inline bool IsBlackPixel(const SideSettings& side, BYTE r, BYTE g, BYTE b) {
  return r <= WORD(side.BlackLevel[2]) && g <= WORD(side.BlackLevel[1]) && b <= WORD(side.BlackLevel[0]);
}
bool IsBlackPixel(BYTE r, BYTE g, BYTE b);  // the calling thread's job

// What a row of Yellow, Magenta and Cyan carries: the inks OR-ed, each
// plane's, and the largest ink of the three.
struct InkSummary {
  BYTE anyY = 0, anyM = 0, anyC = 0, most = 0;
  BYTE marks = 0;  // the attribute bytes OR'd, where SplitInks is given them
  void Add(BYTE Y, BYTE M, BYTE C) {
    anyY |= Y;
    anyM |= M;
    anyC |= C;
    most = std::max({most, Y, M, C});
  }
};

// Yellow, Magenta and Cyan of n B, G, R pixels (255 minus each channel),
// added to sum; with attr, its n bytes OR'd into sum.marks. The code path:
// 0 plain, 1 SSSE3, 2 AVX-512; one the processor lacks, or -1, takes the
// best it has (BestInkPath).
void SplitInks(const BYTE* bgr, BYTE* y, BYTE* m, BYTE* c, size_t n, InkSummary& sum, int path = -1,
               const BYTE* attr = nullptr);
// The best path the processor has; with 2 the black objects of K-only rows
// are patched 64 columns at a time too.
int BestInkPath();

// Inks of an RGB colour without black (nothing calls it in the print path).
void RgbToCmyk(BYTE r, BYTE g, BYTE b, BYTE* c, BYTE* m, BYTE* y, BYTE* k);

// A black or no-black area on the page, in page rows and columns.
struct PageArea {
  int rowStart, rowLength, colStart, colLength;
  bool ContainsInclusive(int y, int x) const {
    return y >= rowStart && y <= rowStart + rowLength && x >= colStart && x <= colStart + colLength;
  }
  bool ContainsExclusive(int y, int x) const {
    return y > rowStart && y < rowStart + rowLength && x > colStart && x < colStart + colLength;
  }
};
PageArea PlaceArea(const Rect16& rect, int scale, int printableWidth, int printableHeight, bool rotate180);

}  // namespace fm
