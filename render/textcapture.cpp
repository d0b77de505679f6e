#include "render/textcapture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/text.h"
#include "render/hooks.h"

namespace render {
namespace {

struct Markers {
  std::u16string prefix[3];
  std::u16string suffix[3];
  bool any = false;
};

// Marker lengths are clamped to 0..min(259, the string's length).
std::u16string MarkerText(const WCHAR (&text)[260], INT length) {
  std::u16string_view s = plat::ViewOf(text);
  size_t n = length <= 0 ? 0 : std::min<size_t>({size_t(length), 259, s.size()});
  return std::u16string(s.substr(0, n));
}

Markers MarkersOf(const dc::PrivateDevMode* p) {
  Markers m;
  for (int t = 0; t < 3; ++t) {
    m.prefix[t] = MarkerText(p->Encoding.TrackPrefix[t], p->Encoding.TrackPrefixLen[t]);
    m.suffix[t] = MarkerText(p->Encoding.TrackSuffix[t], p->Encoding.TrackSuffixLen[t]);
    if (!m.prefix[t].empty()) m.any = true;
  }
  return m;
}

// Matches when the text from pos equals the marker's first
// min(marker length, characters left) characters; returns that count.
size_t MatchAt(const std::u16string& text, size_t pos, const std::u16string& marker) {
  if (marker.empty() || pos >= text.size()) return 0;
  size_t n = std::min(marker.size(), text.size() - pos);
  return text.compare(pos, n, marker, 0, n) == 0 ? n : 0;
}

int FindTrackPrefix(const Markers& m, const std::u16string& text, size_t pos, size_t* matched) {
  for (int t = 0; t < 3; ++t) {
    size_t n = MatchAt(text, pos, m.prefix[t]);
    if (n) {
      *matched = n;
      return t;
    }
  }
  return -1;
}

bool MakeRect(RenderPdev* pdev, CLIPOBJ* pco, LONG spanLeft, LONG spanRight, MarkerRect* out) {
  if (!pco) return false;
  LONG lines = LONG(pdev->job.linesCollected);
  out->left = std::max(pco->rclBounds.left, spanLeft);
  out->right = std::min(pco->rclBounds.right, spanRight);
  out->top = pco->rclBounds.top + lines;
  out->bottom = pco->rclBounds.bottom + lines;
  return out->right > out->left && out->bottom > out->top;
}

}  // namespace

std::u16string RunText(STROBJ* pstro, FONTOBJ* pfo) {
  std::u16string text;
  if (!pstro || !pstro->pwszOrg) return text;
  text.assign(pstro->pwszOrg, pstro->cGlyphs);
  if (!(pstro->flAccel & SO_GLYPHINDEX_TEXTOUT)) return text;
  ULONG count = FONTOBJ_cGetAllGlyphHandles(pfo, nullptr);
  std::vector<HGLYPH> handles(count);
  if (count) FONTOBJ_cGetAllGlyphHandles(pfo, handles.data());
  FD_GLYPHSET* set = FONTOBJ_pfdg(pfo);
  for (char16_t& c : text) {
    ULONG index = c;
    c = 0;
    if (index >= count || !set) continue;
    HGLYPH h = handles[index];
    for (ULONG r = 0; r < set->cRuns && !c; ++r) {
      const WCRUN& run = set->awcrun[r];
      if (!run.phg) continue;
      for (USHORT k = 0; k < run.cGlyphs; ++k) {
        if (run.phg[k] == h) {
          c = char16_t(run.wcLow + k);
          break;
        }
      }
    }
  }
  return text;
}

bool GetGlyphSpan(ULONG first, ULONG end, STROBJ* pstro, LONG* left, LONG* right) {
  ULONG count = 0;
  GLYPHPOS* pos = nullptr;
  STROBJ_bEnumPositionsOnly(pstro, &count, &pos);
  if (!pos || first >= count) return false;
  *left = pos[first].ptl.x;
  if (end < count) {
    *right = pos[end].ptl.x;
    return true;
  }
  // The span ends after the last glyph.
  POINTQF advance{};
  STROBJ_vEnumStart(pstro);
  LONG width = 0;
  if (STROBJ_bGetAdvanceWidths(pstro, count - 1, 1, &advance)) width = LONG(advance.x >> 36);
  *right = pos[count - 1].ptl.x + width;
  return true;
}

void CaptureTrackText(DEVOBJ* pdevobj, RenderPdev* pdev, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco) {
  const dc::PrivateDevMode* p = PrivateOf(pdevobj);
  if (!p || !pstro) return;
  Markers m = MarkersOf(p);
  if (!m.any) return;
  JobState& j = pdev->job;
  std::u16string text = RunText(pstro, pfo);
  size_t n = text.size();
  bool glyphRun = (pstro->flAccel & SO_GLYPHINDEX_TEXTOUT) != 0;
  int& cur = j.currentTrack;
  if (cur < 0 || cur > 2) cur = 0;
  bool collecting = !j.trackText[cur].empty();
  if (collecting && j.trackText[cur].size() >= 256 && !glyphRun) return;

  size_t pos = 0;
  // The rest of a marker split at the previous run's end.
  if (!j.split.rest.empty()) {
    size_t k = 0;
    while (k < j.split.rest.size() && k < n && text[k] == j.split.rest[k]) ++k;
    if (k == j.split.rest.size() || k == n) pos = k;
    j.split = SplitMarker();
  }

  LONG baseline = 0;
  {
    ULONG c = 0;
    GLYPHPOS* gp = nullptr;
    STROBJ_bEnumPositionsOnly(pstro, &c, &gp);
    if (gp && c) baseline = gp[0].ptl.y + LONG(j.linesCollected);
  }

  size_t markStart = 0;
  auto startTrack = [&](int t, size_t at, size_t matched) {
    cur = t;
    j.trackText[t] = m.prefix[t];
    markStart = at;
    if (matched < m.prefix[t].size()) j.split = SplitMarker{m.prefix[t].substr(matched), false};
    return at + matched;
  };
  auto searchPrefix = [&](size_t from) -> bool {
    for (size_t q = from; q < n; ++q) {
      size_t matched = 0;
      int t = FindTrackPrefix(m, text, q, &matched);
      if (t >= 0) {
        pos = startTrack(t, q, matched);
        return true;
      }
    }
    return false;
  };

  if (!collecting && !searchPrefix(pos)) return;
  while (pos < n) {
    size_t matched = 0;
    int t = FindTrackPrefix(m, text, pos, &matched);
    if (t >= 0) {
      std::u16string().swap(j.trackText[t]);
      j.pending.clear();
      pos = startTrack(t, pos, matched);
      continue;
    }
    const std::u16string& suffix = m.suffix[cur];
    size_t sm = MatchAt(text, pos, suffix);
    if (sm) {
      std::u16string& buf = j.trackText[cur];
      size_t P = m.prefix[cur].size(), S = suffix.size();
      size_t L = buf.size() + S;
      if (L <= P + S + 256 && buf.size() >= P) {
        fm::MagneticTrackItem item{};
        size_t count = buf.size() - P;
        std::copy(buf.begin() + ptrdiff_t(P), buf.end(), item.Text);
        item.Length = DWORD(count);
        LONG left = 0, right = 0;
        bool span = GetGlyphSpan(ULONG(markStart), ULONG(pos + sm), pstro, &left, &right);
        // A run drawn in several bands is captured once.
        bool seen = false;
        for (size_t i = 0; i < j.items[cur].size(); ++i) {
          const fm::MagneticTrackItem& other = j.items[cur][i];
          const ItemPlace& place = j.itemPlaces[cur][i];
          if (other.Length == item.Length && std::equal(item.Text, item.Text + count, other.Text) &&
              place.left == left && place.right == right && place.baseline == baseline) {
            seen = true;
            break;
          }
        }
        if (!seen) {
          j.items[cur].push_back(item);
          j.itemPlaces[cur].push_back(ItemPlace{left, right, baseline});
        }
        MarkerRect rect;
        if (span && MakeRect(pdev, pco, left, right, &rect)) {
          for (MarkerRect& r : j.pending) j.finished.push_back(std::move(r));
          j.pending.clear();
          j.finished.push_back(std::move(rect));
        }
        std::u16string().swap(buf);
        if (sm < S) j.split = SplitMarker{suffix.substr(sm), true};
        pos += sm;
        if (!searchPrefix(pos)) return;
        continue;
      }
    }
    j.trackText[cur].push_back(text[pos]);
    ++pos;
  }
  // The run ended inside marked text.
  if (!j.trackText[cur].empty()) {
    LONG left = 0, right = 0;
    MarkerRect rect;
    if (GetGlyphSpan(ULONG(markStart), ULONG(n), pstro, &left, &right) && MakeRect(pdev, pco, left, right, &rect))
      j.pending.push_back(std::move(rect));
  }
}

void RestoreMarkers(RenderPdev* pdev, BYTE* page, size_t length, DWORD lines) {
  JobState& j = pdev->job;
  if (page && lines) {
    if (!j.finished.empty()) pdev->maskClear = false;
    const size_t rowBytes = length / lines;
    const LONG rowPixels = LONG(std::min<size_t>(rowBytes / 3, size_t(INT32_MAX)));
    for (const MarkerRect& r : j.finished) {
      if (r.store.empty()) continue;
      const size_t stride = size_t(r.Width());
      const LONG x0 = std::max<LONG>(r.left, 0), x1 = std::min(r.right, rowPixels);
      if (x1 <= x0) continue;
      for (LONG y = std::max<LONG>(r.top, 0); y < r.bottom && y < LONG(lines); ++y) {
        // The row's pixels that have a stored pixel.
        const size_t s = (stride * size_t(y - r.top) + size_t(x0 - r.left)) * 3;
        if (s >= r.store.size()) continue;
        const LONG n = LONG(std::min<size_t>(size_t(x1 - x0), (r.store.size() - s) / 3));
        std::memcpy(page + size_t(y) * rowBytes + size_t(x0) * 3, &r.store[s], size_t(n) * 3);
        const int64_t row = int64_t(pdev->topMargin) + y;
        if (row < 0 || row >= pdev->maskHeight) continue;
        const int64_t c0 = std::max<int64_t>(int64_t(pdev->leftMargin) + x0, 0);
        const int64_t c1 = std::min<int64_t>(int64_t(pdev->leftMargin) + x0 + n, pdev->maskWidth);
        const size_t base = size_t(row) * size_t(pdev->maskWidth);
        for (int64_t c = c0; c < c1 && base + size_t(c) < pdev->mask.size(); ++c) pdev->mask[base + size_t(c)] |= 0xF0;
      }
    }
  }
  std::vector<MarkerRect>().swap(j.finished);
}

namespace {

// Saves, once per store pixel, the pixels of the bounds (before the call)
// that lie inside a marker rectangle.
void SaveMarkerPixels(RenderPdev* pdev, const RECTL& bounds, const PixelValues& before) {
  LONG lines = LONG(pdev->job.linesCollected);
  LONG bw = bounds.right - bounds.left;
  for (auto* list : {&pdev->job.pending, &pdev->job.finished}) {
    for (MarkerRect& r : *list) {
      RECTL in{std::max(r.left, bounds.left), std::max(r.top - lines, bounds.top), std::min(r.right, bounds.right),
               std::min(r.bottom - lines, bounds.bottom)};
      if (in.right <= in.left || in.bottom <= in.top) continue;
      size_t pixels = size_t(r.Width()) * size_t(r.Height());
      if (r.store.empty()) {
        try {
          r.store.assign(pixels * 3 + 1, 0);
          r.saved.assign(pixels, 0);
        } catch (...) {
          r.store.clear();
          r.saved.clear();
          continue;
        }
      }
      for (LONG y = in.top; y < in.bottom; ++y) {
        // The row's store pixels from column in.left on.
        const size_t s0 = size_t(r.Width()) * size_t(y + lines - r.top) + size_t(in.left - r.left);
        if (s0 >= r.saved.size()) continue;
        const size_t n = std::min(size_t(in.right - in.left), r.saved.size() - s0);
        const ULONG* v = &before[size_t(y - bounds.top) * size_t(bw) + size_t(in.left - bounds.left)];
        BYTE* saved = &r.saved[s0];
        BYTE* store = &r.store[s0 * 3];
        for (size_t k = 0; k < n; ++k) {
          if (saved[k]) continue;
          store[k * 3] = BYTE(v[k]);
          store[k * 3 + 1] = BYTE(v[k] >> 8);
          store[k * 3 + 2] = BYTE(v[k] >> 16);
          saved[k] = 1;
        }
      }
    }
  }
}

}  // namespace

BOOL HookTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                 BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  DEVOBJ* pdevobj = DevObjOf(pso);
  RenderPdev* pdev = RecordOf(pdevobj);
  auto fn = pdev ? pdev->Unidrv<PFN_DrvTextOut>(INDEX_DrvTextOut) : nullptr;
  if (!fn) return FALSE;
  auto pass = [&](BRUSHOBJ* fore) { return fn(pso, pstro, pfo, pco, prclExtra, prclOpaque, fore, pboOpaque, pptlOrg, mix); };
  try {
    CaptureTrackText(pdevobj, pdev, pstro, pfo, pco);
  } catch (...) {
    // The run is drawn uncaptured.
  }
  const fm::SideSettings* side = HookSideOf(pdevobj, pdev);
  Pixels px = PixelsOf(pso);
  if (!side || !BlackObjectMode(side) || !pboFore || pboFore->iSolidColor == BRUSH_NOT_SOLID ||
      (pboFore->iSolidColor & 0xFFFFFF) == 0xFFFFFF || !px || (!pco && !pstro))
    return pass(pboFore);
  RECTL bounds = ClipToSurface(px, pco ? pco->rclBounds : pstro->rclBkGround);
  PixelValues& before = pdev->before;
  if (!Snapshot(px, bounds, &before)) return pass(pboFore);
  ULONG key = FindKeyColour(before.data(), before.size(), 1);
  if (!pboFore->pvRbrush) BRUSHOBJ_pvGetRbrush(pboFore);
  BRUSHOBJ copy = *pboFore;
  copy.iSolidColor = key;
  BOOL r = pass(&copy);
  SaveMarkerPixels(pdev, bounds, before);
  ULONG colour = pboFore->iSolidColor;
  const bool mark = r && IsBlackColour(side, colour);
  Marker marker(pdev, side, Kind::Text);
  ForEachOfValue(px, bounds, key, [&](LONG x, LONG y, BYTE* p) {
    if (mark) marker.Mark(x, y);
    p[0] = BYTE(colour);
    p[1] = BYTE(colour >> 8);
    p[2] = BYTE(colour >> 16);
  });
  return r;
}

}  // namespace render
