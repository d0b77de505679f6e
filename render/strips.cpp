// Strip rendering: the page placed on the card, turned upright, run
// through the black-level test, gamma, colour adjustment and the ICC
// transform, and handed to the format library as one strip.
#include <fcntl.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "drivercommon/tonefilter.h"
#include "platform/color.h"
#include "platform/module.h"
#include "platform/text.h"
#include "render/hooks.h"
#include "render/render.h"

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
    if (d->dmDuplex == 1 || (j.sideCounter & 1) != 0)
      turn = (rotate == 1 || rotate == 3) ? 1 : 0;
    else
      turn = (rotate == 2 || rotate == 3 || (rotate == 0 && d->dmOrientation == DMORIENT_PORTRAIT)) ? 1 : 0;
  }
  j.turnFlag = turn;
  j.pageRecords.push_back(PageRecord{d ? d->dmOrientation : SHORT(0), d ? d->dmPaperSize : SHORT(0), turn});
}

int CenterRaster(LONG w, LONG h, LONG W, LONG H, int bitsPerPixel, size_t rasterRow, size_t cardRow,
                 const BYTE* raster, size_t rasterLength, BYTE* card, size_t cardLength) {
  if (bitsPerPixel != 8 && bitsPerPixel != 24) return 0;
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0 || !raster || !card) return 0;
  size_t bpp = size_t(bitsPerPixel / 8);
  if (rasterRow < size_t(w) * bpp || cardRow < size_t(W) * bpp) return 0;
  if (rasterLength < rasterRow * size_t(h - 1) + size_t(w) * bpp) return 0;
  if (cardLength < cardRow * size_t(H - 1) + size_t(W) * bpp) return 0;
  LONG dstX = W >= w ? (W - w) / 2 : 0, srcX = W >= w ? 0 : (w - W) / 2, n = std::min(w, W);
  LONG dstY = H >= h ? (H - h) / 2 : 0, srcY = H >= h ? 0 : (h - H) / 2, m = std::min(h, H);
  for (LONG y = 0; y < m; ++y)
    std::memcpy(card + size_t(dstY + y) * cardRow + size_t(dstX) * bpp,
                raster + size_t(srcY + y) * rasterRow + size_t(srcX) * bpp, size_t(n) * bpp);
  bool large = std::max(w, h) >= 2017 && std::min(w, h) >= 1269;
  if (!large) return 1;
  // Bleed: the uncovered margins repeat the pixels two in from the edges.
  const BYTE* top = raster + 2 * rasterRow;
  const BYTE* bottom = raster + size_t(h - 3) * rasterRow;
  for (LONG y = 0; y < dstY; ++y)
    std::memcpy(card + size_t(y) * cardRow + size_t(dstX) * bpp, top + size_t(srcX) * bpp, size_t(n) * bpp);
  for (LONG y = dstY + m; y < H; ++y)
    std::memcpy(card + size_t(y) * cardRow + size_t(dstX) * bpp, bottom + size_t(srcX) * bpp, size_t(n) * bpp);
  if (w < W) {
    for (LONG y = 0; y < H; ++y) {
      BYTE* row = card + size_t(y) * cardRow;
      const BYTE* left = row + size_t(dstX + 2) * bpp;
      const BYTE* right = row + size_t(dstX + w - 3) * bpp;
      for (LONG x = 0; x < dstX; ++x) std::memcpy(row + size_t(x) * bpp, left, bpp);
      for (LONG x = dstX + w; x < W; ++x) std::memcpy(row + size_t(x) * bpp, right, bpp);
    }
  }
  return 1;
}

std::string OutputProfilePath(const dc::PrivateDevMode* p) {
  std::filesystem::path own = V350_THIS_MODULE_FOLDER();
  switch (p->ColorManagement) {
    case 258: return (own / "TavrolinCMS.dat").string();
    case 259: return (own / "TavrolinCMS1.dat").string();
    case 260: {
      std::string user = plat::Utf16ToUtf8(plat::ViewOf(p->IccProfilePath));
      struct stat st{};
      if (!user.empty() && ::stat(user.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return user;
      return (own / "TavrolinCMS.dat").string();
    }
    default: return {};
  }
}

namespace {

// Opens a profile only as a regular file (checked on the open descriptor).
cmsHPROFILE OpenProfile(const std::string& path) {
  if (path.empty()) return nullptr;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st{};
  std::vector<BYTE> bytes;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size < (64 << 20);
  if (ok) {
    bytes.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    ok = got == bytes.size();
  }
  ::close(fd);
  return ok ? cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())) : nullptr;
}

}  // namespace

void* CreateIccTransform(DEVOBJ* pdevobj) {
  const dc::PrivateDevMode* p = PrivateOf(pdevobj);
  RenderPdev* pdev = RecordOf(pdevobj);
  if (!p || !pdev) return nullptr;
  std::string output = OutputProfilePath(p);
  if (output.empty()) return nullptr;
  std::string input = plat::StandardProfilePath(LCS_sRGB);
  std::string key = input + '\n' + output + '\n' + std::to_string(p->ColorManagement);
  JobState& j = pdev->job;
  if (j.iccTransform && j.iccKey == key) return j.iccTransform;
  DeleteIccTransform(j.iccTransform);
  j.iccTransform = nullptr;
  j.iccKey.clear();
  cmsHPROFILE in = OpenProfile(input);
  cmsHPROFILE out = OpenProfile(output);
  cmsHTRANSFORM t = nullptr;
  if (in && out) t = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  if (in) cmsCloseProfile(in);
  if (out) cmsCloseProfile(out);
  if (!t) return nullptr;
  j.iccTransform = t;
  j.iccKey = key;
  return t;
}

void DeleteIccTransform(void* transform) {
  if (transform) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform));
}

void AdjustPixelColor(DEVOBJ* pdevobj, RenderPdev* pdev, BYTE* r, BYTE* g, BYTE* b) {
  const dc::PrivateDevMode* p = PrivateOf(pdevobj);
  const DEVMODEW* d = pdevobj->pPublicDM;
  if (!p || !d || !pdev->job.ColorAdjustmentN) return;
  bool white = *r == 255 && *g == 255 && *b == 255, black = *r == 0 && *g == 0 && *b == 0;
  if (white || black) return;
  const fm::SideSettings& s = p->Graphic[(d->dmDuplex == 1 || (pdev->job.pageNumber & 1)) ? 0 : 1];
  auto in = [](SHORT v) { return v >= -100 && v <= 100; };
  if ((s.Brightness == 0 && s.Contrast == 0 && s.Chroma == 0) || !in(s.Brightness) || !in(s.Contrast) ||
      !in(s.Chroma))
    return;
  BYTE rgb[3] = {*r, *g, *b};
  pdev->job.ColorAdjustmentN(rgb, 1, static_cast<signed char>(s.Brightness), static_cast<signed char>(s.Contrast),
                             static_cast<signed char>(s.Chroma));
  *r = rgb[0];
  *g = rgb[1];
  *b = rgb[2];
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
  int side = (d->dmDuplex == 1 || (j.pageNumber & 1)) ? 0 : 1;
  for (int t = 0; t < 3; ++t) {
    copies->lists[t] = j.items[t];
    if (!copies->lists[t].empty()) {
      pb->TrackItems[fm::TrackIndex(t, side)] = copies->lists[t].data();
      pb->TrackItemCount[fm::TrackIndex(t, side)] = DWORD(copies->lists[t].size());
    }
  }
  pb->Coercivity = p->Encoding.Coercivity;
}

// Turns a w x h picture of bpp-byte pixels (rows of rowIn bytes) by 90
// degrees counter-clockwise into an h x w picture with rows of rowOut:
// output row i, column r is input row r, column w - 1 - i. Done in tiles
// so both sides stay in cache.
template <size_t bpp>
void TurnLeft(const BYTE* in, size_t rowIn, LONG w, LONG h, BYTE* out, size_t rowOut) {
  constexpr LONG kTile = 64;
  for (LONG i0 = 0; i0 < w; i0 += kTile) {
    LONG i1 = std::min(w, i0 + kTile);
    for (LONG r0 = 0; r0 < h; r0 += kTile) {
      LONG r1 = std::min(h, r0 + kTile);
      for (LONG i = i0; i < i1; ++i) {
        BYTE* o = out + size_t(i) * rowOut;
        const BYTE* col = in + size_t(w - 1 - i) * bpp;
        for (LONG r = r0; r < r1; ++r) std::memcpy(o + size_t(r) * bpp, col + size_t(r) * rowIn, bpp);
      }
    }
  }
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

  // The card buffer.
  int bits = j.bandBits;
  size_t cardRow = ((size_t(bits) * size_t(w) + 31) / 32) * 4;
  std::vector<BYTE>& card = j.card;
  bool placed = false;
  try {
    card.resize(cardRow * size_t(h));
    std::memset(card.data(), 0xFF, card.size());
    if (j.linesCollected)
      placed = CenterRaster(j.bandWidth, LONG(j.linesCollected), w, h, bits, length / j.linesCollected, cardRow, page,
                            length, card.data(), card.size()) == 1;
  } catch (...) {
    placed = false;
  }

  dc::ToneSharpenFilter filter;
  float gr = (float(s.GammaR) * 0.8f + 100.0f) / 100.0f, gg = (float(s.GammaG) * 0.8f + 100.0f) / 100.0f,
        gb = (float(s.GammaB) * 0.8f + 100.0f) / 100.0f, grey = (float(s.GammaRGB) * 0.8f + 100.0f) / 100.0f;
  if (s.GammaMode == 2)
    filter.SetGreyGamma(grey);
  else if (s.GammaMode == 1)
    filter.SetGamma(gr, gg, gb);

  INT turn = j.pageNumber < j.pageRecords.size() ? j.pageRecords[j.pageNumber].turn : 0;
  if (d->dmOrientation == DMORIENT_PORTRAIT) {
    bool invert = d->dmDuplex == 1 ? (p->UseBack == 0 || p->UseBack == 2) : (p->UseBack == 0 || p->UseBack == 1);
    if (invert) turn = turn ? 0 : 1;
  }
  {
    auto pb = std::make_unique<fm::PageBlock>();
    std::memset(pb.get(), 0, sizeof(fm::PageBlock));
    TrackCopies copies;
    FillPageBlock(pb.get(), pdevobj, pdev, jpb, w, h, turn, &copies);
    if (!j.ZStartPage(pb.get())) return result;
  }

  if (placed && j.bandCallback >= 5 && bits == 24) {
    try {
      bool kOnly = s.BlackMode == 1 && s.UseBlackRibbon == 1;
      LONG width = std::min(w, h), lines = std::max(w, h);
      size_t npix = size_t(width) * size_t(lines);
      // Upright card and mask.
      // Working buffers are written whole before they are read.
      std::vector<BYTE>& upright = j.upright;
      std::vector<BYTE>& mask = j.uprightMask;
      const BYTE* pixels = card.data();
      size_t rowBytes = cardRow;
      bool haveMask = pdev->mask.size() == size_t(w) * size_t(h) && pdev->maskWidth == w && pdev->maskHeight == h;
      const BYTE* attrs = haveMask ? pdev->mask.data() : nullptr;
      if (w > h) {
        rowBytes = size_t(width) * 3;
        upright.resize(rowBytes * size_t(lines));
        TurnLeft<3>(card.data(), cardRow, w, h, upright.data(), rowBytes);
        pixels = upright.data();
        if (attrs) {
          mask.resize(npix);
          TurnLeft<1>(attrs, size_t(w), w, h, mask.data(), size_t(width));
          attrs = mask.data();
        }
      }
      auto* transform = static_cast<cmsHTRANSFORM>((p->ColorManagement != 257 && !kOnly) ? CreateIccTransform(pdevobj) : nullptr);
      std::vector<BYTE>& strip = j.strip;
      std::vector<BYTE>& attrStrip = j.attributes;
      strip.resize(npix * (kOnly ? 1 : 3));
      attrStrip.resize(npix);
      bool zeroMarked = (j.pageNumber % 2) == 0 && p->RibbonMode == 1;
      const SHORT* level = s.BlackLevel;
      // Whether any pixel can be adjusted at all.
      const fm::SideSettings& adjustSide = p->Graphic[(d->dmDuplex == 1 || (j.pageNumber & 1)) ? 0 : 1];
      auto inRange = [](SHORT v) { return v >= -100 && v <= 100; };
      bool adjust = j.ColorAdjustmentN && !(adjustSide.Brightness == 0 && adjustSide.Contrast == 0 && adjustSide.Chroma == 0) &&
                    inRange(adjustSide.Brightness) && inRange(adjustSide.Contrast) && inRange(adjustSide.Chroma);
      std::vector<uint32_t> rowIndex(static_cast<size_t>(width));
      std::vector<BYTE> batch(size_t(width) * 3);
      for (LONG row = 0; row < lines; ++row) {
        size_t pending = 0;
        for (LONG col = 0; col < width; ++col) {
          size_t k = size_t(row) * size_t(width) + size_t(col);
          size_t src = turn ? npix - 1 - k : k;
          LONG srow = turn ? lines - 1 - row : row, scol = turn ? width - 1 - col : col;
          const BYTE* px = pixels + size_t(srow) * rowBytes + size_t(scol) * 3;
          BYTE B = px[0], G = px[1], R = px[2];
          BYTE A = attrs ? attrs[src] : kNoObject;
          if (R > level[2] && G > level[1] && B > level[0] && (A & 0x0F)) A = kNoObject;
          if (R >= 251 && G >= 251 && B >= 251) R = G = B = 255;
          bool white = R == 255 && G == 255 && B == 255, black = R == 0 && G == 0 && B == 0;
          if (!white && !black) {
            if (s.GammaMode == 2) {
              R = filter.GreyGammaTable[R];
              G = filter.GreyGammaTable[G];
              B = filter.GreyGammaTable[B];
            } else if (s.GammaMode == 1) {
              R = filter.GammaTable[0][R];
              G = filter.GammaTable[1][G];
              B = filter.GammaTable[2][B];
            }
          }
          if (adjust) AdjustPixelColor(pdevobj, pdev, &R, &G, &B);
          attrStrip[k] = A;
          if (kOnly) {
            if (zeroMarked && (A & 0x0F)) R = G = B = 0;
            strip[k] = BYTE((306u * R + 601u * G + 117u * B) >> 10);
            continue;
          }
          BYTE* o = &strip[k * 3];
          o[0] = B;
          o[1] = G;
          o[2] = R;
          bool skip = (R == 255 && G == 255 && B == 255) || (R == 0 && G == 0 && B == 0);
          if (transform && !skip) {
            std::memcpy(&batch[pending * 3], o, 3);
            rowIndex[pending++] = uint32_t(col);
          }
        }
        // One batched call gives the same bytes as one call per pixel.
        if (pending) {
          cmsDoTransform(transform, batch.data(), batch.data(), cmsUInt32Number(pending));
          BYTE* base = &strip[size_t(row) * size_t(width) * 3];
          for (size_t i = 0; i < pending; ++i) std::memcpy(base + size_t(rowIndex[i]) * 3, &batch[i * 3], 3);
        }
      }
      if (j.ZOutputStrip) j.ZOutputStrip(strip.data(), 0, INT(lines), attrStrip.data(), 0);
    } catch (...) {
      // No strip; the page still ends below.
    }
  }

  ClearMask(pdev);
  j.ZEndPage(last);
  result.ended = true;
  for (auto& list : j.items) list.clear();
  for (auto& list : j.itemPlaces) list.clear();
  j.flags &= ~kFlagPageStarted;
  j.pageStartsSinceSend = 0;
  result.rendered = placed ? 1 : 0;
  return result;
}

}  // namespace render
