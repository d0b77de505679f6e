// Magnetic-stripe text capture: track data between the settings' markers
// in the printed text, and the areas where that text is blanked.
#pragma once
#include <string>

#include "render/pdev.h"

namespace render {

// The run's text: Unicode of glyph indices through the font's glyph set
// (0 for a glyph found nowhere), else the run's own characters.
std::u16string RunText(STROBJ* pstro, FONTOBJ* pfo);

// Captures track text from one TextOut run (before it is drawn).
void CaptureTrackText(DEVOBJ* pdevobj, RenderPdev* pdev, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco);

// Left and right surface columns of characters first .. end-1 of the run;
// false when the run has no glyph at first.
bool GetGlyphSpan(ULONG first, ULONG end, STROBJ* pstro, LONG* left, LONG* right);

// Puts the finished rectangles' saved pixels back into the page (rows of
// rowBytes, lines rows) and frees them.
void RestoreMarkers(RenderPdev* pdev, BYTE* page, size_t length, DWORD lines);

}  // namespace render
