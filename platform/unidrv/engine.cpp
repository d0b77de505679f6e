/*
 * Keeps the engine-side state behind the DDI callbacks in one process-wide Engine guarded by a
 * single mutex: palettes made by EngCreatePalette and brushes registered for realisation. A
 * palette handle is the Palette's own address and is accepted only while it is in the set.
 * Realising a brush runs the driver's handler, which allocates through BRUSHOBJ_pvAllocRbrush into
 * the brush's entry. The string and font callbacks only read the vectors of EngString and EngFont,
 * which the caller fills beforehand.
 */
#include "platform/unidrv/engine.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace plat::unidrv {
namespace {

struct Palette {
  ULONG mode = 0;
  std::vector<ULONG> colours;
};

struct BrushState {
  SURFOBJ* target = nullptr;
  std::vector<unsigned char> realised;
};

struct Engine {
  std::mutex lock;
  std::unordered_set<Palette*> palettes;
  std::unordered_map<const BRUSHOBJ*, BrushState> brushes;
  PFN_DrvRealizeBrush realize = nullptr;
};

// Allocated once and never destroyed, so it stays usable by calls made while other static objects
// are being destroyed.
Engine& TheEngine() {
  static Engine* engine = new Engine;
  return *engine;
}

// The caller must hold e.lock. Checking membership means a deleted or foreign handle yields null
// instead of being dereferenced.
Palette* FindPalette(HPALETTE hpal) {
  Engine& e = TheEngine();
  auto* p = static_cast<Palette*>(hpal);
  return e.palettes.count(p) ? p : nullptr;
}

}  // namespace

void EngFont::BuildGlyphSet() {
  size_t runCount = runs.size();
  // At least one WCRUN slot is kept, so the structure is whole even with no runs.
  size_t bytes = offsetof(FD_GLYPHSET, awcrun) + std::max<size_t>(runCount, 1) * sizeof(WCRUN);
  glyphSetBytes.assign(bytes, 0);
  auto* set = reinterpret_cast<FD_GLYPHSET*>(glyphSetBytes.data());
  set->cjThis = ULONG(bytes);
  set->cRuns = ULONG(runCount);
  ULONG supported = 0;
  for (size_t i = 0; i < runCount; ++i) {
    set->awcrun[i] = runs[i];
    // With runs of 10, 5 and 1 glyphs, cGlyphsSupported is 16.
    supported += runs[i].cGlyphs;
  }
  set->cGlyphsSupported = supported;
}

void RegisterBrush(BRUSHOBJ* brush, SURFOBJ* target) {
  Engine& e = TheEngine();
  std::lock_guard<std::mutex> g(e.lock);
  // Registering again resets any realised data the brush had.
  e.brushes[brush] = BrushState{target, {}};
}

void UnregisterBrush(BRUSHOBJ* brush) {
  Engine& e = TheEngine();
  std::lock_guard<std::mutex> g(e.lock);
  e.brushes.erase(brush);
}

void SetRealizeBrushHandler(PFN_DrvRealizeBrush handler) {
  Engine& e = TheEngine();
  std::lock_guard<std::mutex> g(e.lock);
  e.realize = handler;
}

}  // namespace plat::unidrv

using namespace plat::unidrv;

HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG, FLONG, FLONG) {
  auto* p = new (std::nothrow) Palette;
  if (!p) return nullptr;
  p->mode = iMode;
  if (iMode == PAL_INDEXED && cColors && pulColors) p->colours.assign(pulColors, pulColors + cColors);
  Engine& e = TheEngine();
  std::lock_guard<std::mutex> g(e.lock);
  e.palettes.insert(p);
  return p;
}

BOOL EngDeletePalette(HPALETTE hpal) {
  Engine& e = TheEngine();
  std::lock_guard<std::mutex> g(e.lock);
  Palette* p = FindPalette(hpal);
  if (!p) return FALSE;
  e.palettes.erase(p);
  delete p;
  return TRUE;
}

ULONG EngQueryPaletteEntries(HPALETTE hpal, ULONG iStart, ULONG cColors, ULONG* pulColors) {
  Engine& e = TheEngine();
  std::lock_guard<std::mutex> g(e.lock);
  Palette* p = FindPalette(hpal);
  if (!p) return 0;
  ULONG size = ULONG(p->colours.size());
  // A null buffer asks for the palette's size.
  if (!pulColors) return size;
  if (iStart >= size) return 0;
  // With 16 colours, iStart 10 and cColors 10, six entries are copied.
  ULONG n = std::min(cColors, size - iStart);
  std::memcpy(pulColors, p->colours.data() + iStart, n * sizeof(ULONG));
  return n;
}

ULONG EngQueryPaletteMode(HPALETTE hpal) {
  Engine& e = TheEngine();
  std::lock_guard<std::mutex> g(e.lock);
  Palette* p = FindPalette(hpal);
  return p ? p->mode : 0;
}

void* BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
  if (!pbo) return nullptr;
  // A brush realised once keeps its pointer, and the handler is not called again.
  if (pbo->pvRbrush) return pbo->pvRbrush;
  Engine& e = TheEngine();
  PFN_DrvRealizeBrush realize;
  SURFOBJ* target;
  {
    std::lock_guard<std::mutex> g(e.lock);
    auto it = e.brushes.find(pbo);
    if (it == e.brushes.end() || !e.realize) return nullptr;
    realize = e.realize;
    target = it->second.target;
  }
  if (!realize(pbo, target, nullptr, nullptr, nullptr, 0)) return nullptr;
  std::lock_guard<std::mutex> g(e.lock);
  // The entry is looked up again: it may have been unregistered while unlocked, and the handler
  // may not have allocated anything.
  auto it = e.brushes.find(pbo);
  if (it == e.brushes.end() || it->second.realised.empty()) return nullptr;
  // The buffer belongs to the brush's entry and is freed when the brush is unregistered.
  pbo->pvRbrush = it->second.realised.data();
  return pbo->pvRbrush;
}

void* BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
  Engine& e = TheEngine();
  std::lock_guard<std::mutex> g(e.lock);
  auto it = e.brushes.find(pbo);
  if (it == e.brushes.end() || cj == 0) return nullptr;
  try {
    // A repeated allocation replaces the buffer, so a pointer from an earlier call is no longer
    // valid.
    it->second.realised.assign(cj, 0);
  } catch (...) {
    return nullptr;
  }
  return it->second.realised.data();
}

ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) { return pbo ? pbo->iSolidColor : BRUSH_NOT_SOLID; }

BOOL STROBJ_bEnumPositionsOnly(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos) {
  if (!pstro || !pc || !ppgpos) return FALSE;
  auto* s = static_cast<EngString*>(pstro);
  // One batch holds the whole run.
  *pc = ULONG(s->positions.size());
  *ppgpos = s->positions.empty() ? nullptr : s->positions.data();
  s->enumNext = *pc;
  return FALSE;  // no more batches
}

void STROBJ_vEnumStart(STROBJ* pstro) {
  if (pstro) static_cast<EngString*>(pstro)->enumNext = 0;
}

BOOL STROBJ_bGetAdvanceWidths(STROBJ* pso, ULONG iFirst, ULONG c, POINTQF* pptqD) {
  if (!pso || !pptqD) return FALSE;
  auto* s = static_cast<EngString*>(pso);
  // Written so that iFirst + c is never computed and cannot overflow.
  if (iFirst > s->advances.size() || c > s->advances.size() - iFirst) return FALSE;
  for (ULONG i = 0; i < c; ++i) {
    // Whole dots are shifted left 36 bits, leaving the fraction zero: 3 dots become 3 << 36.
    pptqD[i].x = LONGLONG(s->advances[iFirst + i]) * (LONGLONG(1) << 36);
    pptqD[i].y = 0;
  }
  return TRUE;
}

ULONG FONTOBJ_cGetAllGlyphHandles(FONTOBJ* pfo, HGLYPH* phg) {
  if (!pfo) return 0;
  auto* f = static_cast<EngFont*>(pfo);
  // phg must hold handles.size() entries; a null phg only returns the count.
  if (phg && !f->handles.empty()) std::memcpy(phg, f->handles.data(), f->handles.size() * sizeof(HGLYPH));
  return ULONG(f->handles.size());
}

FD_GLYPHSET* FONTOBJ_pfdg(FONTOBJ* pfo) {
  if (!pfo) return nullptr;
  auto* f = static_cast<EngFont*>(pfo);
  // Empty until BuildGlyphSet has run.
  if (f->glyphSetBytes.empty()) return nullptr;
  return reinterpret_cast<FD_GLYPHSET*>(f->glyphSetBytes.data());
}

ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
  if (!pxlo || (pxlo->flXlate & XO_TRIVIAL)) return iColor;
  if (pxlo->pulXlate && iColor < pxlo->cEntries) return pxlo->pulXlate[iColor];
  // Without a table entry for iColor, the result is 0xFFFFFFFF.
  return 0xFFFFFFFFu;
}
