// Strip rendering: the page placed on the card, turned upright, run
// through the black-level test, gamma, colour adjustment and the ICC
// transform, and handed to the format library as one strip.
#include <lcms2.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "drivercommon/tonefilter.h"
#include "platform/vectorunits.h"
#include "platform/color.h"
#include "platform/filehandle.h"
#include "platform/module.h"
#include "platform/text.h"
#include "render/channels16.h"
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

bool RasterBleeds(LONG w, LONG h) { return std::max(w, h) >= 2017 && std::min(w, h) >= 1269; }

void BleedMargins(BYTE* card, size_t cardRow, size_t bpp, LONG w, LONG h, LONG W, LONG H) {
  LONG dstX = W >= w ? (W - w) / 2 : 0, n = std::min(w, W);
  LONG dstY = H >= h ? (H - h) / 2 : 0, m = std::min(h, H);
  // Above and below: the rows two in from the raster's top and bottom.
  auto row = [&](LONG y) { return card + size_t(y) * cardRow + size_t(dstX) * bpp; };
  for (LONG y = 0; y < dstY; ++y) std::memcpy(row(y), row(dstY + 2), size_t(n) * bpp);
  for (LONG y = dstY + m; y < H; ++y) std::memcpy(row(y), row(dstY + h - 3), size_t(n) * bpp);
  if (w < W) {
    for (LONG y = 0; y < H; ++y) {
      BYTE* line = card + size_t(y) * cardRow;
      const BYTE* left = line + size_t(dstX + 2) * bpp;
      const BYTE* right = line + size_t(dstX + w - 3) * bpp;
      for (LONG x = 0; x < dstX; ++x) std::memcpy(line + size_t(x) * bpp, left, bpp);
      for (LONG x = dstX + w; x < W; ++x) std::memcpy(line + size_t(x) * bpp, right, bpp);
    }
  }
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
  if (RasterBleeds(w, h)) {
    BleedMargins(card, cardRow, bpp, w, h, W, H);
    return 1;
  }
  // White margins: only the pixels the raster leaves uncovered.
  const size_t full = size_t(W) * bpp;
  for (LONG y = 0; y < H; ++y) {
    BYTE* row = card + size_t(y) * cardRow;
    if (y < dstY || y >= dstY + m) {
      std::memset(row, 0xFF, full);
      continue;
    }
    std::memset(row, 0xFF, size_t(dstX) * bpp);
    std::memset(row + size_t(dstX + n) * bpp, 0xFF, size_t(W - dstX - n) * bpp);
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
      std::error_code ec;
      if (!user.empty() && std::filesystem::is_regular_file(user, ec)) return user;
      return (own / "TavrolinCMS.dat").string();
    }
    default: return {};
  }
}

namespace {

// A profile's bytes, only from a regular file below 64 MiB.
std::optional<std::string> ProfileBytes(const std::string& path) {
  if (path.empty()) return std::nullopt;
  auto bytes = plat::ReadFileBytes(path, (64 << 20) - 1, plat::Links::kFollow);
  if (!bytes || bytes->empty()) return std::nullopt;
  return bytes;
}

// The transform the last job gave up, with the profile bytes it was made
// from; a job takes it out, so no two jobs use one transform at once.
struct KeptTransform {
  std::mutex lock;
  cmsHTRANSFORM transform = nullptr;
  std::string profiles;
};

// Never destroyed: the plug-in stays loaded for the process.
KeptTransform& Kept() {
  static auto* kept = new KeptTransform;
  return *kept;
}

cmsHTRANSFORM TakeKeptTransform(const std::string& profiles) {
  KeptTransform& k = Kept();
  std::lock_guard<std::mutex> guard(k.lock);
  if (!k.transform || k.profiles != profiles) return nullptr;
  std::string().swap(k.profiles);
  return std::exchange(k.transform, nullptr);
}

cmsHTRANSFORM MakeTransform(const std::string& in, const std::string& out) {
  cmsHPROFILE pin = cmsOpenProfileFromMem(in.data(), cmsUInt32Number(in.size()));
  cmsHPROFILE pout = cmsOpenProfileFromMem(out.data(), cmsUInt32Number(out.size()));
  cmsHTRANSFORM t = nullptr;
  if (pin && pout) t = cmsCreateTransform(pin, TYPE_BGR_8, pout, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  if (pin) cmsCloseProfile(pin);
  if (pout) cmsCloseProfile(pout);
  return t;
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
  ReleaseIccTransform(j);
  const auto in = ProfileBytes(input), out = ProfileBytes(output);
  if (!in || !out) return nullptr;
  // Both profiles whole, each behind its length, so no two pairs join alike.
  std::string profiles = std::to_string(in->size()) + '\n' + *in + *out;
  cmsHTRANSFORM t = TakeKeptTransform(profiles);
  if (!t) t = MakeTransform(*in, *out);
  if (!t) return nullptr;
  j.iccTransform = t;
  j.iccKey = std::move(key);
  j.iccProfiles = std::move(profiles);
  return t;
}

void ReleaseIccTransform(JobState& j) {
  cmsHTRANSFORM dropped = static_cast<cmsHTRANSFORM>(j.iccTransform);
  if (dropped) {
    KeptTransform& k = Kept();
    std::lock_guard<std::mutex> guard(k.lock);
    std::swap(k.transform, dropped);
    k.profiles.swap(j.iccProfiles);
  }
  if (dropped) cmsDeleteTransform(dropped);
  j.iccTransform = nullptr;
  j.iccKey.clear();
  j.iccProfiles.clear();
}

void AdjustPixelColor(DEVOBJ* pdevobj, RenderPdev* pdev, BYTE* r, BYTE* g, BYTE* b) {
  const dc::PrivateDevMode* p = PrivateOf(pdevobj);
  const DEVMODEW* d = pdevobj->pPublicDM;
  if (!p || !d || !pdev->job.ColorAdjustmentN) return;
  bool white = *r == 255 && *g == 255 && *b == 255, black = *r == 0 && *g == 0 && *b == 0;
  if (white || black) return;
  const fm::SideSettings& s = PageSideOf(p, d, pdev->job.pageNumber);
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

#if V350_X86_VECTORS
// Twelve bytes (four BGR pixels) as four 32-bit lanes, and back.
__attribute__((target("ssse3"))) inline __m128i LoadPixels4(const BYTE* p) {
  int32_t tail;
  std::memcpy(&tail, p + 8, 4);
  const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(tail));
  return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
}
__attribute__((target("ssse3"))) inline void StorePixels4(BYTE* p, __m128i lanes, __m128i order) {
  const __m128i v = _mm_shuffle_epi8(lanes, order);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  const int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
  std::memcpy(p + 8, &tail, 4);
}

// The turn of a slice whose card runs are contiguous, in blocks of 4 x 4
// pixels: four card rows of four pixels each are transposed in registers.
// `run` is card row 0's run (count pixels, the slice's last upright row
// first). Returns the card rows done; the pixels of the run past its last
// whole block are left to the caller.
__attribute__((target("ssse3"))) LONG TurnBlocks(const CardMap& map, size_t run, LONG from, LONG h, LONG count,
                                                 BYTE* out, ptrdiff_t rowStep, ptrdiff_t pixelStep, size_t lo,
                                                 size_t hi) {
  constexpr LONG kAhead = 8;
  const bool forward = pixelStep > 0;
  // Four lanes, one pixel each, in column order or reversed.
  const __m128i order = forward ? _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1)
                                : _mm_setr_epi8(12, 13, 14, 8, 9, 10, 4, 5, 6, 0, 1, 2, -1, -1, -1, -1);
  const LONG whole = count & ~LONG(3);
  LONG r = from;
  for (; r + 4 <= h; r += 4) {
    for (LONG a = 0; a < 4 && r + kAhead + a < h; ++a) {
      const uintptr_t ahead = reinterpret_cast<uintptr_t>(map.rows[size_t(r + kAhead + a)]);
      for (uintptr_t at = (ahead + lo) & ~uintptr_t(63); at < ahead + hi; at += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(at));
    }
    const BYTE* s0 = map.rows[size_t(r)] + run;
    const BYTE* s1 = map.rows[size_t(r + 1)] + run;
    const BYTE* s2 = map.rows[size_t(r + 2)] + run;
    const BYTE* s3 = map.rows[size_t(r + 3)] + run;
    // Columns r..r+3 of an upright row start at the lowest address.
    BYTE* base = out + ptrdiff_t(r) * pixelStep + (forward ? 0 : 3 * pixelStep);
    for (LONG q = 0; q < whole; q += 4) {
      const __m128i a0 = LoadPixels4(s0 + 3 * q), a1 = LoadPixels4(s1 + 3 * q);
      const __m128i a2 = LoadPixels4(s2 + 3 * q), a3 = LoadPixels4(s3 + 3 * q);
      const __m128i t0 = _mm_unpacklo_epi32(a0, a1), t1 = _mm_unpacklo_epi32(a2, a3);
      const __m128i t2 = _mm_unpackhi_epi32(a0, a1), t3 = _mm_unpackhi_epi32(a2, a3);
      // Pixel q + j of the run is upright row count - 1 - q - j.
      BYTE* row = base + ptrdiff_t(count - 1 - q) * rowStep;
      StorePixels4(row, _mm_unpacklo_epi64(t0, t1), order);
      StorePixels4(row - rowStep, _mm_unpackhi_epi64(t0, t1), order);
      StorePixels4(row - 2 * rowStep, _mm_unpacklo_epi64(t2, t3), order);
      StorePixels4(row - 3 * rowStep, _mm_unpackhi_epi64(t2, t3), order);
    }
    for (LONG q = whole; q < count; ++q)
      for (LONG a = 0; a < 4; ++a)
        std::memcpy(out + ptrdiff_t(count - 1 - q) * rowStep + ptrdiff_t(r + a) * pixelStep,
                    map.rows[size_t(r + a)] + run + size_t(3 * q), 3);
  }
  return r;
}

// The same in blocks of 16 x 16: sixteen card runs of sixteen pixels, each
// widened to 32-bit lanes, are transposed in four steps that each swap one
// bit of the register number with one bit of the lane number.
__attribute__((target("avx512f,avx512bw,avx512vbmi,prfchw"))) LONG TurnBlocksAvx512(const CardMap& map, size_t run,
                                                                                    LONG h, LONG count, BYTE* out,
                                                                                    ptrdiff_t rowStep,
                                                                                    ptrdiff_t pixelStep, size_t lo,
                                                                                    size_t hi) {
  constexpr LONG kAhead = 32, kWriteAhead = 48;
  constexpr __mmask16 k48 = 0x0FFF;  // twelve lanes: sixteen pixels
  const bool forward = pixelStep > 0;
  alignas(64) uint8_t widen[64], narrow[64];
  for (int i = 0; i < 64; ++i) {
    widen[i] = uint8_t(i % 4 == 3 ? 0 : 3 * (i / 4) + i % 4);
    const int lane = forward ? i / 3 : 15 - i / 3;  // a lane per card row
    narrow[i] = uint8_t(i < 48 ? 4 * lane + i % 3 : 0);
  }
  const __m512i toLanes = _mm512_load_si512(widen), toBytes = _mm512_load_si512(narrow);
  __m512i keep[4], cross[4];
  for (int k = 0; k < 4; ++k) {
    alignas(64) int32_t low[16], high[16];
    for (int l = 0; l < 16; ++l) {
      const bool set = (l >> k) & 1;
      low[l] = set ? 16 + (l ^ (1 << k)) : l;
      high[l] = set ? 16 + l : l ^ (1 << k);
    }
    keep[k] = _mm512_load_si512(low);
    cross[k] = _mm512_load_si512(high);
  }
  const LONG whole = count & ~LONG(15);
  LONG r = 0;
  for (; r + 16 <= h; r += 16) {
    for (LONG a = 0; a < 16 && r + kAhead + a < h; ++a) {
      const uintptr_t ahead = reinterpret_cast<uintptr_t>(map.rows[size_t(r + kAhead + a)]);
      for (uintptr_t at = (ahead + lo) & ~uintptr_t(63); at < ahead + hi; at += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(at));
    }
    // The upright rows' bytes a few blocks on, to be written.
    if (r + kWriteAhead < h)
      for (LONG k = 0; k < count; ++k)
        __builtin_prefetch(out + ptrdiff_t(k) * rowStep + ptrdiff_t(r + kWriteAhead) * pixelStep, 1);
    const BYTE* s[16];
    for (LONG a = 0; a < 16; ++a) s[a] = map.rows[size_t(r + a)] + run;
    BYTE* base = out + ptrdiff_t(r) * pixelStep + (forward ? 0 : 15 * pixelStep);
    for (LONG q = 0; q < whole; q += 16) {
      __m512i v[16];
#pragma GCC unroll 16
      for (int a = 0; a < 16; ++a)
        v[a] = _mm512_permutexvar_epi8(toLanes, _mm512_maskz_loadu_epi32(k48, s[a] + 3 * q));
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k)
#pragma GCC unroll 16
        for (int a = 0; a < 16; ++a)
          if (!((a >> k) & 1)) {
            const __m512i x = v[a], y = v[a | (1 << k)];
            v[a] = _mm512_permutex2var_epi32(x, keep[k], y);
            v[a | (1 << k)] = _mm512_permutex2var_epi32(x, cross[k], y);
          }
      // Pixel q + j of the runs is upright row count - 1 - q - j.
      BYTE* row = base + ptrdiff_t(count - 1 - q) * rowStep;
#pragma GCC unroll 16
      for (int j = 0; j < 16; ++j)
        _mm512_mask_storeu_epi32(row - j * rowStep, k48, _mm512_permutexvar_epi8(toBytes, v[j]));
    }
    for (LONG q = whole; q < count; ++q)
      for (LONG a = 0; a < 16; ++a)
        std::memcpy(out + ptrdiff_t(count - 1 - q) * rowStep + ptrdiff_t(r + a) * pixelStep,
                    map.rows[size_t(r + a)] + run + size_t(3 * q), 3);
  }
  return r;
}

// The same for one-byte pixels in blocks of 16 x 16: four rounds of byte
// interleaves, each rotating the block's eight index bits by one, swap row
// and column. Read backwards, the card rows are taken in reverse so each
// upright run comes out reversed. Returns the card rows done.
LONG TurnByteBlocks16(const CardMap& map, size_t run, LONG h, LONG count, BYTE* out, ptrdiff_t rowStep,
                      ptrdiff_t pixelStep) {
  const bool forward = pixelStep > 0;
  const LONG whole = count & ~LONG(15);
  LONG r = 0;
  for (; r + 16 <= h; r += 16) {
    const BYTE* s[16];
    for (LONG a = 0; a < 16; ++a) s[a] = map.rows[size_t(r + (forward ? a : 15 - a))] + run;
    BYTE* base = out + ptrdiff_t(r) * pixelStep + (forward ? 0 : 15 * pixelStep);
    for (LONG q = 0; q < whole; q += 16) {
      __m128i v[16], t[16];
#pragma GCC unroll 16
      for (int a = 0; a < 16; ++a) v[a] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s[a] + q));
#pragma GCC unroll 4
      for (int round = 0; round < 4; ++round) {
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
          t[2 * i] = _mm_unpacklo_epi8(v[i], v[i + 8]);
          t[2 * i + 1] = _mm_unpackhi_epi8(v[i], v[i + 8]);
        }
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) v[i] = t[i];
      }
      // Byte q + j of the runs is upright row count - 1 - q - j.
      BYTE* row = base + ptrdiff_t(count - 1 - q) * rowStep;
#pragma GCC unroll 16
      for (int j = 0; j < 16; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(row - j * rowStep), v[j]);
    }
    for (LONG q = whole; q < count; ++q)
      for (LONG a = 0; a < 16; ++a)
        out[ptrdiff_t(count - 1 - q) * rowStep + ptrdiff_t(r + a) * pixelStep] = map.rows[size_t(r + a)][run + size_t(q)];
  }
  return r;
}

// The same in blocks of 8 x 8, from card row `from`.
LONG TurnByteBlocks(const CardMap& map, size_t run, LONG from, LONG h, LONG count, BYTE* out, ptrdiff_t rowStep,
                    ptrdiff_t pixelStep) {
  const bool forward = pixelStep > 0;
  const LONG whole = count & ~LONG(7);
  LONG r = from;
  for (; r + 8 <= h; r += 8) {
    const BYTE* s[8];
    for (LONG a = 0; a < 8; ++a) s[a] = map.rows[size_t(r + (forward ? a : 7 - a))] + run;
    BYTE* base = out + ptrdiff_t(r) * pixelStep + (forward ? 0 : 7 * pixelStep);
    auto load = [](const BYTE* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
    auto store = [](BYTE* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); };
    for (LONG q = 0; q < whole; q += 8) {
      const __m128i x0 = _mm_unpacklo_epi8(load(s[0] + q), load(s[1] + q));
      const __m128i x1 = _mm_unpacklo_epi8(load(s[2] + q), load(s[3] + q));
      const __m128i x2 = _mm_unpacklo_epi8(load(s[4] + q), load(s[5] + q));
      const __m128i x3 = _mm_unpacklo_epi8(load(s[6] + q), load(s[7] + q));
      const __m128i y0 = _mm_unpacklo_epi16(x0, x1), y1 = _mm_unpackhi_epi16(x0, x1);
      const __m128i y2 = _mm_unpacklo_epi16(x2, x3), y3 = _mm_unpackhi_epi16(x2, x3);
      const __m128i z[4] = {_mm_unpacklo_epi32(y0, y2), _mm_unpackhi_epi32(y0, y2), _mm_unpacklo_epi32(y1, y3),
                            _mm_unpackhi_epi32(y1, y3)};
      // Byte q + j of the runs is upright row count - 1 - q - j.
      BYTE* row = base + ptrdiff_t(count - 1 - q) * rowStep;
      for (int j = 0; j < 4; ++j) {
        store(row - 2 * j * rowStep, z[j]);
        store(row - (2 * j + 1) * rowStep, _mm_srli_si128(z[j], 8));
      }
    }
    for (LONG q = whole; q < count; ++q)
      for (LONG a = 0; a < 8; ++a)
        out[ptrdiff_t(count - 1 - q) * rowStep + ptrdiff_t(r + a) * pixelStep] = map.rows[size_t(r + a)][run + size_t(q)];
  }
  return r;
}
#endif

}  // namespace

template <size_t bpp>
void TurnSlice(const CardMap& map, LONG w, LONG h, LONG first, LONG count, BYTE* out, ptrdiff_t rowStep,
               ptrdiff_t pixelStep) {
  constexpr LONG kAhead = 8;
  if (count <= 0 || first < 0 || first + count > w) return;
  const size_t* cols = map.cols.data() + (w - 1 - first);
  // The run of each card row lies in [lo, hi); away from bled margins it
  // is the row's own neighbouring pixels.
  size_t lo = *cols, hi = *cols + bpp;
  bool contiguous = true;
  for (LONG i = 1; i < count; ++i) {
    const size_t at = *(cols - i);
    contiguous = contiguous && at + bpp * size_t(i) == *cols;
    lo = std::min(lo, at);
    hi = std::max(hi, at + bpp);
  }
  LONG r = 0;
#if V350_X86_VECTORS
  if (bpp == 3 && contiguous && count >= 16 && CpuHasAvx512Vbmi())
    r = TurnBlocksAvx512(map, lo, h, count, out, rowStep, pixelStep, lo, hi);
  if (bpp == 3 && contiguous && count >= 4 && CpuHasSsse3())
    r = TurnBlocks(map, lo, r, h, count, out, rowStep, pixelStep, lo, hi);
  if (bpp == 1 && contiguous && count >= 16) r = TurnByteBlocks16(map, lo, h, count, out, rowStep, pixelStep);
  if (bpp == 1 && contiguous && count >= 8) r = TurnByteBlocks(map, lo, r, h, count, out, rowStep, pixelStep);
#endif
  for (out += ptrdiff_t(r) * pixelStep; r < h; ++r, out += pixelStep) {
    if (r + kAhead < h) {
      const uintptr_t ahead = reinterpret_cast<uintptr_t>(map.rows[size_t(r + kAhead)]);
      for (uintptr_t at = (ahead + lo) & ~uintptr_t(63); at < ahead + hi; at += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(at));
    }
    const BYTE* src = map.rows[size_t(r)];
    BYTE* dst = out;
    if (contiguous) {
      src += *cols;
      for (LONG i = 0; i < count; ++i, src -= bpp, dst += rowStep) std::memcpy(dst, src, bpp);
    } else {
      for (LONG i = 0; i < count; ++i, dst += rowStep) std::memcpy(dst, src + *(cols - i), bpp);
    }
  }
}
template void TurnSlice<1>(const CardMap&, LONG, LONG, LONG, LONG, BYTE*, ptrdiff_t, ptrdiff_t);
template void TurnSlice<3>(const CardMap&, LONG, LONG, LONG, LONG, BYTE*, ptrdiff_t, ptrdiff_t);

namespace {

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

// The raster index that shows at card index `at` along one axis (raster n,
// card N long), as CenterRaster places it; -1 where the card is white.
LONG SourceIndex(LONG at, LONG n, LONG N, bool bleeds) {
  if (N < n) return at + (n - N) / 2;
  const LONG x = at - (N - n) / 2;
  if (x >= 0 && x < n) return x;
  if (!bleeds) return -1;
  return x < 0 ? 2 : n - 3;
}

}  // namespace

bool MapCard(const BYTE* raster, size_t rasterLength, LONG rasterWidth, LONG rasterLines, LONG w, LONG h,
             CardMap& map) {
  if (!raster || rasterWidth <= 0 || rasterLines <= 0 || w <= 0 || h <= 0) return false;
  const size_t rasterRow = rasterLength / size_t(rasterLines);
  if (rasterRow < size_t(rasterWidth) * 3) return false;
  const bool bleeds = RasterBleeds(rasterWidth, rasterLines);
  map.rows.resize(size_t(h));
  map.cols.resize(size_t(w));
  for (LONG y = 0; y < h; ++y) {
    const LONG sy = SourceIndex(y, rasterLines, h, bleeds);
    if (sy < 0) return false;
    map.rows[size_t(y)] = raster + size_t(sy) * rasterRow;
  }
  for (LONG x = 0; x < w; ++x) {
    const LONG sx = SourceIndex(x, rasterWidth, w, bleeds);
    if (sx < 0) return false;
    map.cols[size_t(x)] = size_t(sx) * 3;
  }
  return true;
}

namespace {

// The first byte of n other than kNoObject; n when none.
size_t FirstMark(const BYTE* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i none = _mm_set1_epi8(char(kNoObject));
  auto load = [&](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)); };
  for (; i + 64 <= n; i += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_xor_si128(load(i), none), _mm_xor_si128(load(i + 16), none)),
                                     _mm_or_si128(_mm_xor_si128(load(i + 32), none), _mm_xor_si128(load(i + 48), none)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF) break;
  }
#endif
  while (i < n && p[i] == kNoObject) ++i;
  return i;
}

// One past the last byte of [from, n) other than kNoObject; from when none.
size_t EndOfMarks(const BYTE* p, size_t from, size_t n) {
#if defined(__SSE2__)
  const __m128i none = _mm_set1_epi8(char(kNoObject));
  while (n >= from + 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
    const unsigned other = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, none))) & 0xFFFFu;
    if (other) return n - 16 + size_t(32 - __builtin_clz(other));
    n -= 16;
  }
#endif
  while (n > from && p[n - 1] == kNoObject) --n;
  return n;
}

}  // namespace

MarkBox MarkedBox(const BYTE* mask, LONG w, LONG h) {
  MarkBox box;
  if (!mask || w <= 0 || h <= 0) return box;
  box.left = w;
  for (LONG y = 0; y < h; ++y) {
    const BYTE* row = mask + size_t(y) * size_t(w);
    const LONG first = LONG(FirstMark(row, size_t(w)));
    if (first == w) continue;
    if (box.Empty()) box.top = y;
    box.bottom = y + 1;
    box.left = std::min(box.left, first);
    box.right = std::max(box.right, LONG(EndOfMarks(row, size_t(std::max(box.right, first)), size_t(w))));
  }
  if (box.Empty()) box = MarkBox{};
  return box;
}

PixelPipeline::PixelPipeline(const fm::SideSettings& s, const Options& o) : options_(o) {
  for (int c = 0; c < 3; ++c) level_[c] = s.BlackLevel[c];
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) gamma_[c][v] = BYTE(v);
  dc::ToneSharpenFilter filter;
  auto factor = [](SHORT g) { return (float(g) * 0.8f + 100.0f) / 100.0f; };
  if (s.GammaMode == 2) {
    filter.SetGreyGamma(factor(s.GammaRGB));
    for (int c = 0; c < 3; ++c) std::memcpy(gamma_[c], filter.GreyGammaTable, 256);
  } else if (s.GammaMode == 1) {
    filter.SetGamma(factor(s.GammaR), factor(s.GammaG), factor(s.GammaB));
    for (int c = 0; c < 3; ++c) std::memcpy(gamma_[c], filter.GammaTable[c], 256);
  }
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) identity_ = identity_ && gamma_[c][v] == v;
}

void PixelPipeline::Transform(BYTE* pixels, LONG from, LONG to) const {
  if (to > from)
    cmsDoTransform(static_cast<cmsHTRANSFORM>(options_.transform), pixels + size_t(from) * 3,
                   pixels + size_t(from) * 3, cmsUInt32Number(to - from));
}

namespace {

// Whether 16 mask bytes hold no mark.
#if defined(__SSE2__)
// The pixels among 16 BGR pixels that are near white (every byte above 250)
// or black (every byte 0): bit 3i for pixel i. The near white ones alone go
// to *white.
uint64_t WhiteOrBlackPixels(const BYTE* px, uint64_t* white) {
  uint64_t high = 0, zero = 0;
  for (int i = 0; i < 3; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 16 * i));
    high |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(char(251))), v))))
            << (16 * i);
    zero |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())))) << (16 * i);
  }
  *white = high & (high >> 1) & (high >> 2) & 0x249249249249ull;
  return *white | (zero & (zero >> 1) & (zero >> 2) & 0x249249249249ull);
}
// Whether 16 BGR pixels are all white or near white (no byte below 251).
bool WhitePixels(const BYTE* px) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 16));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 32));
  const __m128i lo = _mm_min_epu8(_mm_min_epu8(a, b), c);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(lo, _mm_set1_epi8(char(251))), lo)) == 0xFFFF;
}
bool Unmarked(const BYTE* attrs) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(attrs));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(a, _mm_set1_epi8(0x0F)), _mm_setzero_si128())) == 0xFFFF;
}
#else
uint64_t WhiteOrBlackPixels(const BYTE* px, uint64_t* white) {
  uint64_t found = 0;
  *white = 0;
  for (int i = 0; i < 16; ++i) {
    const BYTE* p = px + 3 * i;
    if (p[0] > 250 && p[1] > 250 && p[2] > 250) *white |= uint64_t(1) << (3 * i);
    if ((p[0] | p[1] | p[2]) == 0) found |= uint64_t(1) << (3 * i);
  }
  return found | *white;
}
bool WhitePixels(const BYTE* px) {
  for (int i = 0; i < 48; ++i)
    if (px[i] < 251) return false;
  return true;
}
bool Unmarked(const BYTE* attrs) {
  for (int i = 0; i < 16; ++i)
    if (attrs[i] & 0x0F) return false;
  return true;
}
#endif

#if V350_X86_VECTORS
// Black detection on 16 BGR pixels and their marks: a marked byte (low
// nibble set) of a pixel lighter than the black levels in every channel
// becomes kNoObject. `levels` holds the blue, green and red levels, each
// in 0..255. The output may be the marks themselves.
__attribute__((target("ssse3"))) void DetectBlack16(const BYTE* px, const BYTE* attrs, BYTE* out,
                                                    const __m128i levels[3]) {
  __m128i c[3];
  SplitChannels16(px, c);
  const __m128i zero = _mm_setzero_si128();
  const __m128i marks = _mm_loadu_si128(reinterpret_cast<const __m128i*>(attrs));
  // A channel at most its level, or no mark, leaves the byte as it is.
  const __m128i keep = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_subs_epu8(c[0], levels[0]), zero),
                                                 _mm_cmpeq_epi8(_mm_subs_epu8(c[1], levels[1]), zero)),
                                    _mm_or_si128(_mm_cmpeq_epi8(_mm_subs_epu8(c[2], levels[2]), zero),
                                                 _mm_cmpeq_epi8(_mm_and_si128(marks, _mm_set1_epi8(0x0F)), zero)));
  const __m128i result =
      _mm_or_si128(_mm_and_si128(keep, marks), _mm_andnot_si128(keep, _mm_set1_epi8(char(kNoObject))));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
}

// The colour steps without gamma on 64 BGR pixels and their mask bytes
// (nullptr: none), as the 16-pixel step takes them: black detection
// against `levels` (blue, green, red; below 0 every byte is lighter), near
// white pixels made white. Gives the pixels that end the transform's runs
// (white or black), bit i for pixel i. The output may be the input.
struct alignas(64) Colour64Tables {
  uint8_t low[3][64], high[3][64], spread[3][64];
};
constexpr Colour64Tables MakeColour64Tables() {
  Colour64Tables t{};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 64; ++i) {
      // Channel k of pixel i is byte 3i + k of the 192.
      const int at = 3 * i + k;
      t.low[k][i] = uint8_t(at & 127);
      t.high[k][i] = uint8_t((at - 64) & 127);
      t.spread[k][i] = uint8_t((64 * k + i) / 3);  // the pixel of byte 64k + i
    }
  return t;
}
constexpr Colour64Tables kColour64 = MakeColour64Tables();

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) uint64_t Colour64(const BYTE* px, const BYTE* attrs,
                                                                         BYTE* out, BYTE* outAttrs,
                                                                         const SHORT levels[3]) {
  const auto& [low, high, spread] = kColour64;
  const __m512i v[3] = {_mm512_loadu_si512(px), _mm512_loadu_si512(px + 64), _mm512_loadu_si512(px + 128)};
  __m512i c[3];
  // Pixels 0..41 lie in the first 128 bytes for every channel, 43..63 in the
  // last 128; pixel 42 has its blue and green in the first.
  for (int k = 0; k < 3; ++k) {
    const __mmask64 upper = k == 2 ? ~__mmask64(0) << 42 : ~__mmask64(0) << 43;
    c[k] = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(v[0], _mm512_load_si512(low[k]), v[1]),
                                  _mm512_permutex2var_epi8(v[1], _mm512_load_si512(high[k]), v[2]));
  }
  const __m512i lowest = _mm512_min_epu8(_mm512_min_epu8(c[0], c[1]), c[2]);
  const __mmask64 white = _mm512_cmpge_epu8_mask(lowest, _mm512_set1_epi8(char(251)));
  const __mmask64 black =
      _mm512_testn_epi8_mask(_mm512_or_si512(_mm512_or_si512(c[0], c[1]), c[2]), _mm512_set1_epi8(char(0xFF)));
  if (attrs) {
    const __m512i marks = _mm512_loadu_si512(attrs);
    __mmask64 lighter = _mm512_test_epi8_mask(marks, _mm512_set1_epi8(0x0F));
    for (int k = 0; k < 3; ++k)
      if (levels[k] >= 0)
        lighter &= _mm512_cmpgt_epu8_mask(c[k], _mm512_set1_epi8(char(std::min<int>(levels[k], 255))));
    _mm512_storeu_si512(outAttrs, _mm512_mask_mov_epi8(marks, lighter, _mm512_set1_epi8(char(kNoObject))));
  }
  const __m512i whiteBytes = _mm512_movm_epi8(white);
  for (int k = 0; k < 3; ++k)
    _mm512_storeu_si512(out + 64 * k,
                        _mm512_or_si512(v[k], _mm512_permutexvar_epi8(_mm512_load_si512(spread[k]), whiteBytes)));
  return white | black;
}
#endif

}  // namespace

template <bool kGamma>
void PixelPipeline::ColourRow(const BYTE* src, const BYTE* attrs, LONG width, BYTE* out, BYTE* outAttrs) const {
  const int levelB = level_[0], levelG = level_[1], levelR = level_[2];
  LONG run = 0;
  if (!attrs) std::memset(outAttrs, kNoObject, size_t(width));
#if V350_X86_VECTORS
  const bool detect16 = attrs && levelB >= 0 && levelG >= 0 && levelR >= 0 && CpuHasSsse3();
  __m128i levels[3];
  for (int c = 0; c < 3; ++c) levels[c] = _mm_set1_epi8(char(std::min(int(level_[c]), 255)));
#endif
#if V350_X86_VECTORS
  const bool step64 = !kGamma && CpuHasAvx512Vbmi();
#endif
  for (LONG col = 0; col < width; ++col) {
#if V350_X86_VECTORS
    if (step64 && (col & 15) == 0 && col + 64 <= width) {
      const uint64_t ends = Colour64(src + size_t(col) * 3, attrs ? attrs + col : nullptr, out + size_t(col) * 3,
                                     outAttrs + col, level_);
      if (options_.transform)
        for (uint64_t m = ends; m; m &= m - 1) {
          const LONG at = col + LONG(__builtin_ctzll(m));
          Transform(out, run, at);
          run = at + 1;
        }
      col += 63;
      continue;
    }
#endif
    if (!kGamma && (col & 15) == 0 && col + 16 <= width) {
      // Sixteen pixels at once: near white ones turn white, the rest stay;
      // white and black ones end the runs of the transform.
      const BYTE* px = src + size_t(col) * 3;
      BYTE* o = out + size_t(col) * 3;
      uint64_t white = 0;
      const uint64_t ends = WhiteOrBlackPixels(px, &white);
      if (attrs && Unmarked(attrs + col)) {
        if (outAttrs != attrs) std::memcpy(outAttrs + col, attrs + col, 16);
      } else if (attrs) {
#if V350_X86_VECTORS
        if (detect16) {
          DetectBlack16(px, attrs + col, outAttrs + col, levels);
        } else
#endif
        for (LONG i = 0; i < 16; ++i) {
          const BYTE* p = px + 3 * i;
          BYTE A = attrs[col + i];
          if ((A & 0x0F) && p[2] > levelR && p[1] > levelG && p[0] > levelB) A = kNoObject;
          outAttrs[col + i] = A;
        }
      }
      if (white == 0x249249249249ull) {
        std::memset(o, 0xFF, 48);
      } else {
        if (o != px) std::memcpy(o, px, 48);
        // Bit 3i stands for pixel i, whose bytes start at 3i.
        for (uint64_t m = white; m; m &= m - 1) std::memset(o + __builtin_ctzll(m), 0xFF, 3);
      }
      if (options_.transform) {
        if (white == 0x249249249249ull) {
          Transform(out, run, col);
          run = col + 16;
        } else {
          for (uint64_t m = ends; m; m &= m - 1) {
            const LONG at = col + LONG(__builtin_ctzll(m)) / 3;
            Transform(out, run, at);
            run = at + 1;
          }
        }
      }
      col += 15;
      continue;
    }
    if ((col & 15) == 0 && col + 16 <= width && WhitePixels(src + size_t(col) * 3) &&
        (!attrs || Unmarked(attrs + col))) {
      // Sixteen pixels that turn white and end the run of the transform.
      std::memset(out + size_t(col) * 3, 0xFF, 48);
      if (attrs && outAttrs != attrs) std::memcpy(outAttrs + col, attrs + col, 16);
      if (options_.transform) {
        Transform(out, run, col);
        run = col + 16;
      }
      col += 15;
      continue;
    }
    const BYTE* px = src + size_t(col) * 3;
    BYTE* o = out + size_t(col) * 3;
    BYTE B = px[0], G = px[1], R = px[2];
    if (attrs) {
      BYTE A = attrs[col];
      if ((A & 0x0F) && R > levelR && G > levelG && B > levelB) A = kNoObject;
      outAttrs[col] = A;
    }
    bool skip;
    if (R >= 251 && G >= 251 && B >= 251) {
      o[0] = o[1] = o[2] = 255;
      skip = true;
    } else if ((R | G | B) == 0) {
      if (o != px) o[0] = o[1] = o[2] = 0;
      skip = true;
    } else {
      if constexpr (kGamma) {
        R = gamma_[0][R];
        G = gamma_[1][G];
        B = gamma_[2][B];
        o[0] = B;
        o[1] = G;
        o[2] = R;
        skip = (R & G & B) == 255 || (R | G | B) == 0;
      } else {
        if (o != px) std::memcpy(o, px, 3);
        skip = false;
      }
    }
    if (skip && options_.transform) {
      Transform(out, run, col);
      run = col + 1;
    }
  }
  if (options_.transform) Transform(out, run, width);
}

void PixelPipeline::Row(const BYTE* src, const BYTE* attrs, LONG width, BYTE* out, BYTE* outAttrs) {
  if (!options_.kOnly && !options_.adjust) {
    if (identity_)
      ColourRow<false>(src, attrs, width, out, outAttrs);
    else
      ColourRow<true>(src, attrs, width, out, outAttrs);
    return;
  }
  LONG run = 0;
  for (LONG col = 0; col < width; ++col) {
    const BYTE* px = src + size_t(col) * 3;
    BYTE B = px[0], G = px[1], R = px[2];
    BYTE A = attrs ? attrs[col] : kNoObject;
    // Black detection: a marked pixel lighter than the black levels is no
    // object.
    if (R > level_[2] && G > level_[1] && B > level_[0] && (A & 0x0F)) A = kNoObject;
    if (R >= 251 && G >= 251 && B >= 251) R = G = B = 255;
    bool white = R == 255 && G == 255 && B == 255, black = (R | G | B) == 0;
    if (!white && !black) {
      R = gamma_[0][R];
      G = gamma_[1][G];
      B = gamma_[2][B];
    }
    if (options_.adjust) {
      BYTE rgb[3] = {R, G, B};
      options_.adjust(options_.adjustContext, &rgb[0], &rgb[1], &rgb[2]);
      R = rgb[0];
      G = rgb[1];
      B = rgb[2];
    }
    outAttrs[col] = A;
    if (options_.kOnly) {
      if (options_.zeroMarked && (A & 0x0F)) R = G = B = 0;
      out[col] = BYTE((306u * R + 601u * G + 117u * B) >> 10);
      continue;
    }
    BYTE* o = out + size_t(col) * 3;
    o[0] = B;
    o[1] = G;
    o[2] = R;
    bool skip = (R == 255 && G == 255 && B == 255) || (R | G | B) == 0;
    if (skip && options_.transform) {
      Transform(out, run, col);
      run = col + 1;
    }
  }
  if (options_.transform && !options_.kOnly) Transform(out, run, width);
}

const BYTE* PlaceCard(const BYTE* raster, size_t rasterLength, LONG rasterWidth, LONG rasterLines, int bits, LONG w,
                      LONG h, WorkBuffer& card, size_t* rowBytes) {
  size_t cardRow = ((size_t(bits) * size_t(w) + 31) / 32) * 4;
  *rowBytes = cardRow;
  if (rasterLines <= 0) return nullptr;
  size_t rasterRow = rasterLength / size_t(rasterLines);
  // A raster of the card's size is the card.
  if (rasterWidth == w && rasterLines == h && rasterRow == cardRow && (bits == 8 || bits == 24) &&
      rasterLength >= cardRow * size_t(h))
    return raster;
  card.resize(cardRow * size_t(h));
  if (CenterRaster(rasterWidth, rasterLines, w, h, bits, rasterRow, cardRow, raster, rasterLength, card.data(),
                   card.size()) != 1)
    return nullptr;
  return card.data();
}

namespace {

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
