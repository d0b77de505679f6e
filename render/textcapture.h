// Magnetic-stripe text capture: track data between the settings' markers
// in the printed text, and the areas where that text is blanked.
#pragma once
#include <string>

#include "render/pdev.h"

namespace render {

struct Pixels;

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

// The TextOut hook's key colour: the smallest value from 1 up that no pixel
// of r has, as FindKeyColour gives it on r's values, read in place; r's
// values go to `scratch` only when all of 1..64 are there. False when there
// is no room for them.
bool TextKeyColour(const Pixels& px, const RECTL& r, PixelValues* scratch, ULONG* key);

// Gives the pixels of r that have the key the colour (its low 24 bits) and,
// when `mark`, marks them as text: what ForEachOfValue with a Marker does.
void PaintKeyedText(RenderPdev* pdev, const fm::SideSettings* side, const Pixels& px, const RECTL& r, ULONG key,
                    ULONG colour, bool mark);

}  // namespace render
