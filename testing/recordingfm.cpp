/*
 * Implements the format library's Z exports as a recording fake. Each export bumps a shared call
 * count, appends to the call log when recording, copies what it is given into the one global
 * RecordingFm and returns 1 unless a fail flag is set. OMIT_ macros let a build leave some exports
 * out. ZOutputStrip sizes its copies from the last recorded page, so it copies strips only after
 * ZStartPage has recorded one.
 */
#include "testing/recordingfm.h"

#include <cstring>

#include "platform/export.h"

namespace {

vtest::RecordingFm g_state;

void Log(const std::string& call) {
  ++g_state.callCount;
  // callCount grows even when recording is off.
  if (g_state.record) g_state.calls.push_back(call);
}

// The strip's bytes per pixel, as the format library reads them.
size_t PixelBytes(const fm::PageBlock& page) {
  // One byte per pixel only when both BlackMode and UseBlackRibbon are 1; otherwise B, G, R.
  return page.Settings.BlackMode == 1 && page.Settings.UseBlackRibbon == 1 ? 1 : 3;
}

}  // namespace

V350_EXPORT vtest::RecordingFm* RecordingFmState() { return &g_state; }

#ifndef OMIT_ZStartJob
V350_EXPORT INT ZStartJob() {
  Log("ZStartJob");
  return 1;
}
#endif

#ifndef OMIT_ZStartDoc
V350_EXPORT INT ZStartDoc(const fm::DocBlock* doc, HANDLE printer, ULONGLONG value) {
  Log("ZStartDoc(" + std::to_string(value) + ")");
  if (g_state.record && doc) {
    g_state.docs.push_back(*doc);
    g_state.printers.push_back(printer);
  }
  return 1;
}
#endif

#ifndef OMIT_ZStartPage
V350_EXPORT INT ZStartPage(const fm::PageBlock* page) {
  Log("ZStartPage");
  if (g_state.record && page) {
    vtest::RecordedPage r;
    // The block is copied whole, then the track items are copied into vectors and the pointers
    // cleared, so the record holds no pointer into the caller's memory.
    std::memcpy(&r.block, page, sizeof(fm::PageBlock));
    for (int i = 0; i < fm::kTracks * fm::kSides; ++i) {
      if (page->TrackItems[i] && page->TrackItemCount[i])
        r.items[i].assign(page->TrackItems[i], page->TrackItems[i] + page->TrackItemCount[i]);
      r.block.TrackItems[i] = nullptr;
    }
    g_state.pages.push_back(std::move(r));
  }
  // The page is recorded even when the call is made to fail.
  return g_state.failStartPage ? 0 : 1;
}
#endif

V350_EXPORT INT ZOutputStrip(BYTE* pixels, INT firstRow, INT rowCount, BYTE* attributes, INT unused) {
  Log("ZOutputStrip(" + std::to_string(firstRow) + "," + std::to_string(rowCount) + "," + std::to_string(unused) + ")");
  // Without a recorded page or with null buffers, the call is logged but no bytes are copied.
  if (g_state.record && !g_state.pages.empty() && pixels && attributes && rowCount > 0) {
    const fm::PageBlock& page = g_state.pages.back().block;
    size_t width = page.Width;
    vtest::RecordedStrip s;
    s.firstRow = firstRow;
    s.rows = rowCount;
    // For example, width 100 and 8 rows at 3 bytes per pixel give 2400 bytes.
    s.pixels.assign(pixels, pixels + width * size_t(rowCount) * PixelBytes(page));
    s.attributes.assign(attributes, attributes + width * size_t(rowCount));
    g_state.strips.push_back(std::move(s));
  }
  return g_state.failOutputStrip ? 0 : 1;
}

#ifndef OMIT_ZEndPage
V350_EXPORT INT ZEndPage(INT lastPage) {
  Log("ZEndPage(" + std::to_string(lastPage) + ")");
  return g_state.failEndPage ? 0 : 1;
}
#endif

V350_EXPORT INT ZEndDoc() {
  Log("ZEndDoc");
  return 1;
}

V350_EXPORT INT ZEndJob() {
  Log("ZEndJob");
  return 1;
}

V350_EXPORT INT ZAbortJob() {
  Log("ZAbortJob");
  return 1;
}

V350_EXPORT INT ZGetLastError() {
  Log("ZGetLastError");
  return 0;
}
