// Strip rendering: a collected page placed on the card, turned upright, run
// through the pixel pipeline and handed to the format library as one strip.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "render/hooks.h"
#include "render/pageroad.h"

namespace render {

void StartNewPage(DEVOBJ* pdevobj, RenderPdev* pdev) {
  JobState& j = pdev->job;
  if (j.flags & kFlagPageStarted) return;
  j.pageStartsSinceSend += 1;
  j.pageNumber += 1;
  j.flags |= kFlagPageStarted;
  if (j.pageStartsSinceSend == 1) j.sideCounter += 1;
  const dc::PrivateDevMode* p = PrivateOf(pdevobj);
  const DEVMODEW* d = pdevobj->pPublicDM;
  INT turn = 0;
  if (p && d) {
    SHORT rotate = p->Rotate;
    if (dc::OneSidedJob(p, d) || (j.sideCounter & 1) != 0)
      turn = (rotate == 1 || rotate == 3) ? 1 : 0;
    else
      turn = (rotate == 2 || rotate == 3 || (rotate == 0 && d->dmOrientation == DMORIENT_PORTRAIT)) ? 1 : 0;
  }
  j.turnFlag = turn;
  j.pageRecords.push_back(PageRecord{d ? d->dmOrientation : SHORT(0), d ? d->dmPaperSize : SHORT(0), turn});
}

namespace {

// Copies the track lists for the page block; freed after ZStartPage.
struct TrackCopies {
  std::vector<fm::MagneticTrackItem> lists[3];
};

void FillPageBlock(fm::PageBlock* pb, DEVOBJ* pdevobj, RenderPdev* pdev, const JobParamBlock& jpb, LONG w, LONG h,
                   INT turn, TrackCopies* copies) {
  const dc::PrivateDevMode* p = PrivateOf(pdevobj);
  const DEVMODEW* d = pdevobj->pPublicDM;
  const fm::SideSettings& s = jpb.side;
  JobState& j = pdev->job;
  WORD shorter = WORD(std::min(w, h)), longer = WORD(std::max(w, h));
  pb->PrintableWidth = shorter;
  pb->PrintableHeight = longer;
  pb->Orientation = BYTE(d->dmOrientation);
  pb->ColorPage = (j.bandCallback == 1 || s.BlackMode == 1) ? 0 : BYTE(BYTE(p->Duplex) - 1);
  pb->Settings = s;
  pb->Copies = WORD(d->dmCopies);
  pb->Width = shorter;
  pb->Lines = longer;
  pb->Rotate180 = turn;
  pb->StripStride = shorter;
  std::memcpy(pb->TrackPrefix, p->Encoding.TrackPrefix, sizeof(pb->TrackPrefix));
  std::memcpy(pb->TrackSuffix, p->Encoding.TrackSuffix, sizeof(pb->TrackSuffix));
  for (int t = 0; t < 3; ++t) {
    pb->TrackPrefixLen[t] = DWORD(p->Encoding.TrackPrefixLen[t]);
    pb->TrackSuffixLen[t] = DWORD(p->Encoding.TrackSuffixLen[t]);
  }
  int side = (dc::OneSidedJob(p, d) || (j.pageNumber & 1)) ? 0 : 1;
  for (int t = 0; t < 3; ++t) {
    copies->lists[t] = j.items[t];
    if (!copies->lists[t].empty()) {
      pb->TrackItems[fm::TrackIndex(t, side)] = copies->lists[t].data();
      pb->TrackItemCount[fm::TrackIndex(t, side)] = DWORD(copies->lists[t].size());
    }
  }
  pb->Coercivity = p->Encoding.Coercivity;
}


// A map of a card that lies in memory as it is: rows of rowBytes, pixels
// of bpp bytes.
void MapPlaced(const BYTE* card, size_t rowBytes, size_t bpp, LONG w, LONG h, CardMap& map) {
  map.rows.resize(size_t(h));
  map.cols.resize(size_t(w));
  for (LONG y = 0; y < h; ++y) map.rows[size_t(y)] = card + size_t(y) * rowBytes;
  for (LONG x = 0; x < w; ++x) map.cols[size_t(x)] = size_t(x) * bpp;
}

// n pixels of bpp bytes in reverse order.
template <size_t bpp>
void ReverseRow(const BYTE* src, LONG n, BYTE* dst) {
  const BYTE* from = src + size_t(n - 1) * bpp;
  for (LONG i = 0; i < n; ++i, from -= bpp, dst += bpp) std::memcpy(dst, from, bpp);
}


// The colour adjustment of a pixel through the outside library.
void AdjustThroughLibrary(void* context, BYTE* r, BYTE* g, BYTE* b) {
  auto* args = static_cast<std::pair<DEVOBJ*, RenderPdev*>*>(context);
  AdjustPixelColor(args->first, args->second, r, g, b);
}

}  // namespace

StripResult RenderPageStrips(DEVOBJ* pdevobj, BYTE* page, DWORD length, const JobParamBlock& jpb, int last) {
  StripResult result;
  RenderPdev* pdev = RecordOf(pdevobj);
  JobState& j = pdev->job;
  const dc::PrivateDevMode* p = PrivateOf(pdevobj);
  const DEVMODEW* d = pdevobj->pPublicDM;
  if (!j.ZStartPage || !j.ZEndPage || j.bandCallback < 1 || j.bandCallback > 6 || !p || !d) return result;
  LONG w = 0, h = 0;
  if (!PrintableAreaOf(pdevobj, &w, &h)) return result;
  const fm::SideSettings& s = jpb.side;

  // Place the card. A landscape colour card is turned straight from the
  // raster through a map of where its pixels lie; any other is copied.
  int bits = j.bandBits;
  size_t cardRow = 0;
  const BYTE* card = nullptr;
  bool mapped = false;
  try {
    mapped = w > h && bits == 24 && j.bandCallback >= 5 &&
             MapCard(page, length, j.bandWidth, LONG(j.linesCollected), w, h, j.cardMap);
    if (mapped)
      card = page;
    else
      card = PlaceCard(page, length, j.bandWidth, LONG(j.linesCollected), bits, w, h, j.card, &cardRow);
  } catch (...) {
    card = nullptr;
  }
  bool placed = card != nullptr;

  INT turn = j.pageNumber < j.pageRecords.size() ? j.pageRecords[j.pageNumber].turn : 0;
  if (d->dmOrientation == DMORIENT_PORTRAIT) {
    bool invert = dc::OneSidedJob(p, d) ? (p->UseBack == 0 || p->UseBack == 2) : (p->UseBack == 0 || p->UseBack == 1);
    if (invert) turn = turn ? 0 : 1;
  }
  {
    auto pb = std::make_unique<fm::PageBlock>();
    std::memset(pb.get(), 0, sizeof(fm::PageBlock));
    TrackCopies copies;
    FillPageBlock(pb.get(), pdevobj, pdev, jpb, w, h, turn, &copies);
    if (!j.ZStartPage(pb.get())) {
      result.refused = true;
      return result;
    }
  }

  std::optional<MarkBox> box;  // the marks, once the mask is read
  if (placed && j.bandCallback >= 5 && bits == 24) {
    try {
      bool kOnly = s.BlackMode == 1 && s.UseBlackRibbon == 1;
      LONG width = std::min(w, h), lines = std::max(w, h);
      size_t npix = size_t(width) * size_t(lines);
      // Turn it upright.
      bool haveMask = pdev->mask.size() == size_t(w) * size_t(h) && pdev->maskWidth == w && pdev->maskHeight == h;
      // Margins that repeat the raster's pixels repeat their marks too, so
      // black bled to the edge stays on the black panel.
      LONG rasterWidth = j.bandWidth, rasterLines = LONG(j.linesCollected);
      if (haveMask && (rasterWidth != w || rasterLines != h) && RasterBleeds(rasterWidth, rasterLines))
        BleedMargins(pdev->mask.data(), size_t(w), 1, rasterWidth, rasterLines, w, h);
      // Only the marks' box of the mask is turned; the rest gives kNoObject.
      if (haveMask) box = MarkedBox(pdev->mask.data(), w, h);
      const bool marked = box && !box->Empty();
      const BYTE* attrs = marked ? pdev->mask.data() : nullptr;
      const bool landscape = w > h, turned = turn != 0;
      const size_t rowBytes = size_t(width) * 3;
      // One pass over the pixels: black detection, gamma, colour
      // adjustment, the ICC transform.
      PixelPipeline::Options o;
      o.kOnly = kOnly;
      o.zeroMarked = (j.pageNumber % 2) == 0 && p->RibbonMode == 1;
      o.transform = (p->ColorManagement != 257 && !kOnly) ? CreateIccTransform(pdevobj) : nullptr;
      // Whether any pixel can be adjusted at all.
      const fm::SideSettings& adjustSide = PageSideOf(p, d, j.pageNumber);
      auto inRange = [](SHORT v) { return v >= -100 && v <= 100; };
      std::pair<DEVOBJ*, RenderPdev*> adjustArgs{pdevobj, pdev};
      if (j.ColorAdjustmentN && !(adjustSide.Brightness == 0 && adjustSide.Contrast == 0 && adjustSide.Chroma == 0) &&
          inRange(adjustSide.Brightness) && inRange(adjustSide.Contrast) && inRange(adjustSide.Chroma)) {
        o.adjust = &AdjustThroughLibrary;
        o.adjustContext = &adjustArgs;
      }
      PixelPipeline pipeline(s, o);
      const size_t channels = kOnly ? 1 : 3;
      j.strip.resize(npix * channels);
      j.attributes.resize(npix);
      BYTE* const strip = j.strip.data();
      BYTE* const attributes = j.attributes.data();
      // Turned by 180 degrees, upright row i is strip row lines - 1 - i
      // read backwards.
      auto stripRow = [&](LONG i) { return size_t(turned ? lines - 1 - i : i); };
      // Colour pixels are turned straight into their strip rows and run
      // through the pipeline in place; grey ones go through a slice of
      // upright rows. The marks are turned into the attribute strip.
      constexpr LONG kSlice = 64;
      if (kOnly) j.upright.resize(rowBytes * size_t(landscape ? kSlice : 1));
      if (landscape) {
        if (!mapped) MapPlaced(card, cardRow, 3, w, h, j.cardMap);
        // The marks' card rows are upright columns [box->top, box->bottom),
        // their card columns upright rows [w - box->right, w - box->left).
        const LONG markFirst = attrs ? w - box->right : 0, markEnd = attrs ? w - box->left : 0;
        if (attrs)
          MapPlaced(attrs + size_t(box->top) * size_t(w), size_t(w), 1, w, box->bottom - box->top, j.maskMap);
        const ptrdiff_t pixelStep = turned ? -3 : 3, markStep = turned ? -1 : 1;
        const size_t flip = turned ? size_t(width) - 1 : 0;
        for (LONG first = 0; first < lines; first += kSlice) {
          const LONG count = std::min(kSlice, lines - first);
          const size_t top = stripRow(first);
          if (kOnly)
            TurnSlice<3>(j.cardMap, w, h, first, count, j.upright.data() + flip * 3, ptrdiff_t(rowBytes), pixelStep);
          else
            TurnSlice<3>(j.cardMap, w, h, first, count, strip + top * rowBytes + flip * 3,
                         turned ? -ptrdiff_t(rowBytes) : ptrdiff_t(rowBytes), pixelStep);
          const LONG a = std::max(first, markFirst), b = std::min(first + count, markEnd);
          if (a < b)
            TurnSlice<1>(j.maskMap, w, box->bottom - box->top, a, b - a,
                         attributes + stripRow(a) * size_t(width) + flip + box->top * markStep,
                         turned ? -ptrdiff_t(width) : ptrdiff_t(width), markStep);
          for (LONG k = 0; k < count; ++k) {
            const size_t row = stripRow(first + k);
            BYTE* out = strip + row * size_t(width) * channels;
            BYTE* marks = attributes + row * size_t(width);
            const bool rowMarked = first + k >= a && first + k < b;
            if (rowMarked) {
              // The upright columns outside the box hold no marks.
              std::memset(marks + (turned ? 0 : box->bottom), kNoObject, size_t(width - box->bottom));
              std::memset(marks + (turned ? width - box->top : 0), kNoObject, size_t(box->top));
            }
            pipeline.Row(kOnly ? j.upright.data() + size_t(k) * rowBytes : out, rowMarked ? marks : nullptr, width,
                         out, marks);
          }
        }
      } else {
        for (LONG i = 0; i < lines; ++i) {
          const size_t row = stripRow(i);
          const BYTE* pixels = card + size_t(i) * cardRow;
          const BYTE* marks = attrs ? attrs + size_t(i) * size_t(width) : nullptr;
          BYTE* out = strip + row * size_t(width) * channels;
          BYTE* outMarks = attributes + row * size_t(width);
          if (turned) {
            BYTE* upright = kOnly ? j.upright.data() : out;
            ReverseRow<3>(pixels, width, upright);
            pixels = upright;
            if (marks) {
              ReverseRow<1>(marks, width, outMarks);
              marks = outMarks;
            }
          }
          pipeline.Row(pixels, marks, width, out, outMarks);
        }
      }
      if (j.ZOutputStrip && !j.ZOutputStrip(j.strip.data(), 0, INT(lines), j.attributes.data(), 0))
        result.refused = true;
    } catch (...) {
      // No strip; the page still ends below.
    }
  }

  // Outside the marks' box the mask is all kNoObject already.
  if (box) {
    if (!box->Empty())
      std::memset(pdev->mask.data() + size_t(box->top) * size_t(w), kNoObject,
                  size_t(box->bottom - box->top) * size_t(w));
    j.maskOffset = 0;
  } else {
    ClearMask(pdev);
  }
  // A page always writes its frames: no bytes is a page the library lost.
  if (!j.ZEndPage(last)) result.refused = true;
  result.ended = true;
  for (auto& list : j.items) list.clear();
  for (auto& list : j.itemPlaces) list.clear();
  j.flags &= ~kFlagPageStarted;
  j.pageStartsSinceSend = 0;
  result.rendered = placed ? 1 : 0;
  return result;
}

}  // namespace render
