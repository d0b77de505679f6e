/*
 * Collects the text between each track's configured prefix and suffix markers from the runs seen
 * by the TextOut hook, and records where the marked text lies on the page. State carried from run
 * to run lives in pdev->job: the current track, one text buffer per track, the rest of a marker
 * cut off at a run's end, and the pending and finished marker rectangles. HookTextOut runs
 * CaptureTrackText first. In black-object mode it then has the driver draw the run in a spare key
 * colour, and PaintKeyedText recolours and marks those key pixels. SaveMarkerPixels keeps the
 * surface pixels under the marker rectangles before each draw, and RestoreMarkers writes them back
 * into the page.
 */
#include "render/textcapture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/text.h"
#include "render/hooks.h"

#include "platform/vectorunits.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace render {
namespace {

// Prefix and suffix per track 0..2. any is set from the prefixes only, so suffixes alone never
// turn capture on.
struct Markers {
  std::u16string prefix[3];
  std::u16string suffix[3];
  bool any = false;
};

// Marker lengths are clamped to 0..min(259, the string's length).
std::u16string MarkerText(const WCHAR (&text)[260], INT length) {
  std::u16string_view s = plat::ViewOf(text);
  // Example: with length 300 and a 12-character string, n is 12; a zero or negative length gives
  // an empty marker.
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
  // A result of 0 means no match, so an empty marker never matches.
  if (marker.empty() || pos >= text.size()) return 0;
  // A partial match at the run's end counts: at text "AB%", pos 2 and marker "%B", n is 1 and 1 is
  // returned. The caller keeps the unmatched rest as a split marker.
  size_t n = std::min(marker.size(), text.size() - pos);
  return text.compare(pos, n, marker, 0, n) == 0 ? n : 0;
}

// Tracks are tried in order 0, 1, 2 and the first one whose prefix matches wins. When no prefix
// matches, the result is -1 and *matched is left unchanged.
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

// Horizontally, the clip bounds are narrowed to the glyph span. Vertically, they are moved down by
// linesCollected into page rows, and SaveMarkerPixels subtracts the same amount again. Returns
// false without a clip object or when the result is empty.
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

// Copies cGlyphs characters. For a glyph-index run, each character is an index into the font's
// handle list, and the handle's position in a glyph-set run gives wcLow + k. Example: index 0x21
// gives handle h, and h found at k = 0x21 in a run with wcLow 0x20 gives 0x41.
std::u16string RunText(STROBJ* pstro, FONTOBJ* pfo) {
  std::u16string text;
  if (!pstro || !pstro->pwszOrg) return text;
  text.assign(pstro->pwszOrg, pstro->cGlyphs);
  if (!(pstro->flAccel & SO_GLYPHINDEX_TEXTOUT)) return text;
  // With a null buffer the call only returns the handle count, which sizes the vector for the
  // second call.
  ULONG count = FONTOBJ_cGetAllGlyphHandles(pfo, nullptr);
  std::vector<HGLYPH> handles(count);
  if (count) FONTOBJ_cGetAllGlyphHandles(pfo, handles.data());
  FD_GLYPHSET* set = FONTOBJ_pfdg(pfo);
  for (char16_t& c : text) {
    ULONG index = c;
    c = 0;
    // Indices past the handle list, or a font with no glyph set, stay 0 in the result.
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

// left is the x of glyph first. right is the x of glyph end, or, when end is past the last glyph,
// the last glyph's x plus its advance. Returns false without positions or when first is out of
// range.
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
  // The shift drops the 36 fraction bits of the 28.36 fixed-point width. If the call fails, right
  // is just the last glyph's x.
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
  // An out-of-range current track falls back to track 0.
  if (cur < 0 || cur > 2) cur = 0;
  bool collecting = !j.trackText[cur].empty();
  // Once an open buffer holds 256 or more characters, a Unicode run is ignored entirely;
  // glyph-index runs are still scanned.
  if (collecting && j.trackText[cur].size() >= 256 && !glyphRun) return;

  size_t pos = 0;
  // The rest of a marker split at the previous run's end.
  if (!j.split.rest.empty()) {
    size_t k = 0;
    while (k < j.split.rest.size() && k < n && text[k] == j.split.rest[k]) ++k;
    // The leading characters are skipped when the whole rest matched or the run ran out while
    // matching. Example: rest "B;" with run "B;12" starts at 2, and run "Bx" starts at 0. The
    // split is cleared either way.
    if (k == j.split.rest.size() || k == n) pos = k;
    j.split = SplitMarker();
  }

  LONG baseline = 0;
  {
    ULONG c = 0;
    GLYPHPOS* gp = nullptr;
    STROBJ_bEnumPositionsOnly(pstro, &c, &gp);
    // With left and right, the baseline in page rows identifies one drawing of a run, so that
    // bands repeating it can be recognised.
    if (gp && c) baseline = gp[0].ptl.y + LONG(j.linesCollected);
  }

  size_t markStart = 0;
  // The buffer is seeded with the whole prefix, which is stripped again when the item is built.
  // markStart is the glyph where the span begins, and stays 0 when the prefix came in an earlier
  // run. A prefix cut off at the run's end leaves its rest as the split marker.
  auto startTrack = [&](int t, size_t at, size_t matched) {
    cur = t;
    j.trackText[t] = m.prefix[t];
    markStart = at;
    if (matched < m.prefix[t].size()) j.split = SplitMarker{m.prefix[t].substr(matched), false};
    return at + matched;
  };
  // Text before the first prefix found is dropped.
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
      // A new prefix inside marked text restarts that track and discards the rectangles pending
      // from earlier runs.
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
      // Accepted only when the buffer still holds the prefix and at most 256 characters follow it.
      // Example: with P = S = 1, a 258-character buffer gives L = 259 > 258, so the suffix
      // character is buffered as ordinary text.
      if (L <= P + S + 256 && buf.size() >= P) {
        fm::MagneticTrackItem item{};
        // The item holds the buffer after the prefix; suffix characters are not part of it.
        size_t count = buf.size() - P;
        std::copy(buf.begin() + ptrdiff_t(P), buf.end(), item.Text);
        item.Length = DWORD(count);
        LONG left = 0, right = 0;
        // The span runs from the prefix's glyph to the glyph just after the matched suffix.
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
        // A completed item moves the rectangles pending from earlier runs into finished along with
        // its own. If its rectangle is empty, they stay pending.
        if (span && MakeRect(pdev, pco, left, right, &rect)) {
          for (MarkerRect& r : j.pending) j.finished.push_back(std::move(r));
          j.pending.clear();
          j.finished.push_back(std::move(rect));
        }
        // Freeing the buffer ends collecting, so the next run must find a prefix.
        std::u16string().swap(buf);
        if (sm < S) j.split = SplitMarker{suffix.substr(sm), true};
        pos += sm;
        // After a suffix, capture goes on only if another prefix follows in this run.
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

// page holds 3 bytes per pixel in lines rows. For each finished rectangle with stored pixels, the
// saved pixels are copied back, and the matching mask cells, offset by the margins, get 0xF0 ORed
// in. The finished list is emptied even without a page.
void RestoreMarkers(RenderPdev* pdev, BYTE* page, size_t length, DWORD lines) {
  JobState& j = pdev->job;
  if (page && lines) {
    if (!j.finished.empty()) pdev->maskClear = false;
    const size_t rowBytes = length / lines;
    // Example: a rowBytes of 7680 gives 2560 pixels per row.
    const LONG rowPixels = LONG(std::min<size_t>(rowBytes / 3, size_t(INT32_MAX)));
    for (const MarkerRect& r : j.finished) {
      if (r.store.empty()) continue;
      const size_t stride = size_t(r.Width());
      const LONG x0 = std::max<LONG>(r.left, 0), x1 = std::min(r.right, rowPixels);
      if (x1 <= x0) continue;
      for (LONG y = std::max<LONG>(r.top, 0); y < r.bottom && y < LONG(lines); ++y) {
        // The row's pixels that have a stored pixel.
        const size_t s = (stride * size_t(y - r.top) + size_t(x0 - r.left)) * 3;
        // s is a byte offset into the store. Example: stride 100, row 2 of the rectangle and
        // column offset 5 give (200 + 5) * 3 = 615.
        if (s >= r.store.size()) continue;
        const LONG n = LONG(std::min<size_t>(size_t(x1 - x0), (r.store.size() - s) / 3));
        std::memcpy(page + size_t(y) * rowBytes + size_t(x0) * 3, &r.store[s], size_t(n) * 3);
        const int64_t row = int64_t(pdev->topMargin) + y;
        // Mask cells outside maskHeight, maskWidth or the mask vector are skipped.
        if (row < 0 || row >= pdev->maskHeight) continue;
        const int64_t c0 = std::max<int64_t>(int64_t(pdev->leftMargin) + x0, 0);
        const int64_t c1 = std::min<int64_t>(int64_t(pdev->leftMargin) + x0 + n, pdev->maskWidth);
        const size_t base = size_t(row) * size_t(pdev->maskWidth);
        for (int64_t c = c0; c < c1 && base + size_t(c) < pdev->mask.size(); ++c) pdev->mask[base + size_t(c)] |= 0xF0;
      }
    }
  }
  // Swapping with an empty vector also releases its capacity.
  std::vector<MarkerRect>().swap(j.finished);
}

namespace {

// Saves, once per store pixel, the pixels of the bounds that lie inside a
// marker rectangle; called before the run is drawn.
void SaveMarkerPixels(RenderPdev* pdev, const RECTL& bounds, const Pixels& px) {
  LONG lines = LONG(pdev->job.linesCollected);
  for (auto* list : {&pdev->job.pending, &pdev->job.finished}) {
    for (MarkerRect& r : *list) {
      // The rectangles are in page rows, so subtracting lines gives rows of the current surface.
      RECTL in{std::max(r.left, bounds.left), std::max(r.top - lines, bounds.top), std::min(r.right, bounds.right),
               std::min(r.bottom - lines, bounds.bottom)};
      if (in.right <= in.left || in.bottom <= in.top) continue;
      size_t pixels = size_t(r.Width()) * size_t(r.Height());
      // Storage is allocated on first overlap. If allocation fails, the rectangle keeps no store,
      // and RestoreMarkers skips it.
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
        // s0 counts pixels, so it indexes saved directly and store after multiplying by 3.
        if (s0 >= r.saved.size()) continue;
        const size_t n = std::min(size_t(in.right - in.left), r.saved.size() - s0);
        const BYTE* v = px.At(in.left, y);
        BYTE* saved = &r.saved[s0];
        BYTE* store = &r.store[s0 * 3];
        // A row not saved before is copied whole.
        if (!std::memchr(saved, 1, n)) {
          std::memcpy(store, v, n * 3);
          std::memset(saved, 1, n);
          continue;
        }
        for (size_t k = 0; k < n; ++k) {
          // A pixel saved earlier keeps its first value, so text drawn by later runs does not
          // overwrite it.
          if (saved[k]) continue;
          std::memcpy(store + k * 3, v + k * 3, 3);
          saved[k] = 1;
        }
      }
    }
  }
}

// Bit v - 1 for each value v of 1..64 among n pixels from p: pixels of no
// green and no red whose blue is 1..64.
uint64_t LowValues(const BYTE* p, size_t n) {
  // Bytes are taken in pixel order: first byte, then two more that must both be zero. Key values
  // 1..64 are used as (value, 0, 0) pixels.
  uint64_t seen = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const BYTE* q = p + 3 * i;
    // z gets one bit per byte of the 16 pixels (48 bytes) that is zero, so the three loads read
    // exactly these pixels.
    uint64_t z = 0;
    for (int k = 0; k < 3; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * k));
      z |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, zero)))) << (16 * k);
    }
    // Bit 3j + 1 for pixel j when its green and red are 0.
    for (uint64_t dark = z & (z >> 1) & 0x492492492492ull; dark; dark &= dark - 1) {
      // dark keeps bit 3j + 1 when bytes 3j + 1 and 3j + 2 are zero, so one byte back is pixel j's
      // first byte.
      const unsigned b = q[__builtin_ctzll(dark) - 1];
      // Unsigned wraparound makes b - 1 huge for b = 0, so only values 1..64 set a bit.
      if (b - 1u < 64) seen |= uint64_t(1) << (b - 1);
    }
  }
#endif
  for (; i < n; ++i) {
    const BYTE* q = p + 3 * i;
    const unsigned b = q[0];
    if (!(q[1] | q[2]) && b - 1u < 64) seen |= uint64_t(1) << (b - 1);
  }
  return seen;
}

// Gives one pixel of the key the colour and, when `mark`, marks it as text.
struct PaintOne {
  // Bytes of colour are written low first to p[0], p[1] and p[2], the same order in which the key
  // was matched.
  Marker marker;
  ULONG colour;
  bool mark;
  void operator()(LONG x, LONG y, BYTE* p) {
    if (mark) marker.Mark(x, y);
    p[0] = BYTE(colour);
    p[1] = BYTE(colour >> 8);
    p[2] = BYTE(colour >> 16);
  }
};

#if V350_X86_VECTORS
// PaintKeyedText 64 pixels at a time: the hits of each 64 spread to their
// bytes by a byte permute, the colour and the mark written by masked
// stores. Hits whose mask bytes are not all in the mask row are marked one
// by one.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void PaintKeyedText64(RenderPdev* pdev,
                                                                             const fm::SideSettings* side,
                                                                             const Pixels& px, const RECTL& r,
                                                                             ULONG key, PaintOne& one) {
  alignas(64) BYTE bytes[192], pixels[192];
  // bytes repeats the colour over 64 pixels. pixels maps each of the 192 bytes to its pixel
  // number, for example pixels[100] = 33.
  for (int i = 0; i < 192; ++i) bytes[i] = BYTE(one.colour >> (8 * (i % 3))), pixels[i] = BYTE(i / 3);
  __m512i colour[3], pixelOf[3];
  for (int k = 0; k < 3; ++k) {
    colour[k] = _mm512_load_si512(bytes + 64 * k);
    pixelOf[k] = _mm512_load_si512(pixels + 64 * k);
  }
  const MarkChange change = MarkChangeOf(side, Kind::Text, true);
  const __m512i set = _mm512_set1_epi8(char(change.set)), keep = _mm512_set1_epi8(char(change.keep)),
                bit = _mm512_set1_epi8(char(change.bit));
  for (LONG y = r.top; y < r.bottom; ++y) {
    BYTE* row = nullptr;
    bool rowRead = false;
    for (LONG x = r.left; x < r.right; x += 64) {
      BYTE* p = px.At(x, y);
      const LONG n = std::min<LONG>(64, r.right - x);
      uint64_t hits = PixelsOfValue(p, n, key);
      if (!hits) continue;
      BYTE* mask = nullptr;
      if (one.mark) {
        // The mask row is looked up at most once per row, and only after the first hit.
        if (!rowRead) row = MaskRowAt(pdev, y), rowRead = true;
        const int64_t column = int64_t(pdev->leftMargin) + x;
        // Hits whose mask bytes do not all lie inside the row go through PaintOne one by one.
        if (!row || column < 0 || column + n > pdev->maskWidth) {
          for (; hits; hits &= hits - 1) {
            const LONG i = LONG(__builtin_ctzll(hits));
            one(x + i, y, p + 3 * i);
          }
          continue;
        }
        mask = row + column;
      }
      const __m512i spread = _mm512_movm_epi8(hits);
      for (int k = 0; k < 3; ++k) {
        // The permute gives each byte of chunk k the hit byte of its pixel. For example, lane 36
        // of chunk 1 reads pixel 33.
        const __mmask64 at = _mm512_movepi8_mask(_mm512_permutexvar_epi8(pixelOf[k], spread));
        _mm512_mask_storeu_epi8(p + 64 * k, at, colour[k]);
      }
      if (!mask) continue;
      const __m512i a = _mm512_maskz_loadu_epi8(hits, mask);
      // Each hit's mask byte becomes ((a | set) & keep) | bit, using the values from MarkChangeOf.
      _mm512_mask_storeu_epi8(mask, hits, _mm512_or_si512(_mm512_and_si512(_mm512_or_si512(a, set), keep), bit));
    }
  }
}
#endif

}  // namespace

void PaintKeyedText(RenderPdev* pdev, const fm::SideSettings* side, const Pixels& px, const RECTL& r, ULONG key,
                    ULONG colour, bool mark) {
  // Keys wider than 24 bits cannot be a pixel value, so nothing is painted.
  if (key > 0xFFFFFF) return;
  PaintOne one{Marker(pdev, side, Kind::Text), colour, mark};
#if V350_X86_VECTORS
  if (VectorPath() >= 2 && CpuHasAvx512Vbmi()) return PaintKeyedText64(pdev, side, px, r, key, one);
#endif
  // Without the AVX-512 path, ForEachOfValue applies the same PaintOne to the matching pixels.
  ForEachOfValue(px, r, key, one);
}

bool TextKeyColour(const Pixels& px, const RECTL& r, PixelValues* scratch, ULONG* key) {
  uint64_t seen = 0;
  // Rows stop being scanned once all 64 values have been seen.
  for (LONG y = r.top; y < r.bottom && ~seen; ++y) seen |= LowValues(px.At(r.left, y), size_t(r.right - r.left));
  // The key is the lowest value of 1..64 that is absent. Example: with values 1, 2 and 3 present,
  // ctz(~seen) is 3, so the key is 4. An area with no such pixels gives 1.
  if (~seen) {
    *key = 1 + ULONG(__builtin_ctzll(~seen));
    return true;
  }
  // Every value of 1..64 is there: the search over all values.
  if (!Snapshot(px, r, scratch)) return false;
  *key = FindKeyColour(scratch->data(), scratch->size(), 1);
  // If the snapshot fails, the caller draws the run unchanged.
  return true;
}

BOOL HookTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                 BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  DEVOBJ* pdevobj = DevObjOf(pso);
  RenderPdev* pdev = RecordOf(pdevobj);
  auto fn = pdev ? pdev->Unidrv<PFN_DrvTextOut>(INDEX_DrvTextOut) : nullptr;
  // Without the underlying DrvTextOut, the call fails and nothing is captured.
  if (!fn) return FALSE;
  auto pass = [&](BRUSHOBJ* fore) { return fn(pso, pstro, pfo, pco, prclExtra, prclOpaque, fore, pboOpaque, pptlOrg, mix); };
  try {
    CaptureTrackText(pdevobj, pdev, pstro, pfo, pco);
  } catch (...) {
    // The run is drawn uncaptured.
  }
  const fm::SideSettings* side = HookSideOf(pdevobj, pdev);
  Pixels px = PixelsOf(pso);
  // Runs outside black-object mode, with a non-solid or white foreground, without pixels, or with
  // neither a clip object nor a string are drawn as given.
  if (!side || !BlackObjectMode(side) || !pboFore || pboFore->iSolidColor == BRUSH_NOT_SOLID ||
      (pboFore->iSolidColor & 0xFFFFFF) == 0xFFFFFF || !px || (!pco && !pstro))
    return pass(pboFore);
  RECTL bounds = ClipToSurface(px, pco ? pco->rclBounds : pstro->rclBkGround);
  ULONG key = 0;
  if (!TextKeyColour(px, bounds, &pdev->before, &key)) return pass(pboFore);
  // The brush is realised before it is copied, so the copy carries the same pvRbrush.
  if (!pboFore->pvRbrush) BRUSHOBJ_pvGetRbrush(pboFore);
  BRUSHOBJ copy = *pboFore;
  copy.iSolidColor = key;
  // Pixels under marker rectangles are saved before the key-coloured text covers them.
  SaveMarkerPixels(pdev, bounds, px);
  BOOL r = pass(&copy);
  const ULONG colour = pboFore->iSolidColor;
  // The key pixels get the original colour. They are marked as text only when the draw succeeded
  // and the colour counts as black.
  PaintKeyedText(pdev, side, px, bounds, key, colour, r && IsBlackColour(side, colour));
  return r;
}

}  // namespace render
