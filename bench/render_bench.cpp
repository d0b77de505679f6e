// A landscape colour page (photo-like picture, black text) from its
// ImageProcessing bands to ZEndPage of the recording format library with
// recording off, Sharpness 0, ColorManagement 258 and no colour
// adjustment; next to lcms2 transforming the same pixels in one call.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "bench/goals.h"
#include "drivercommon/tonefilter.h"
#include "platform/color.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "platform/tempfiles.h"
#include "render/pageroad.h"
#include "render/tests/device.h"
#include "render/textcapture.h"
#include "testing/recordingfm.h"

namespace {

// Holds the environment shared by all the benchmarks here: a temporary root, the machine folders
// under it, and the loaded recording module with its recording switched off.
struct Setup {
  plat::TempFolderGuard root{"v350-bench-"};
  HMODULE fm = nullptr;
  vtest::RecordingFm* rec = nullptr;
  Setup() {
    ::setenv("V350_ROOT", (root.path() / "machine").c_str(), 1);
    plat::EnsureMachineFolders();
    fm = plat::LoadModule(std::filesystem::path(V350_TEST_DIR) / "libRecordingFM.so");
    // Reads the module's state through its exported function and clears record on it.
    rec = reinterpret_cast<RecordingFmStateFn>(plat::ModuleSymbol(fm, "RecordingFmState"))();
    rec->record = false;
  }
};
// A function-local static, so the setup is built on the first call and kept until the program
// exits.
Setup& Env() {
  static Setup s;
  return s;
}

// A photo-like page of w x h with black text strokes.
std::vector<BYTE> MakePage(LONG w, LONG h, size_t stride) {
  std::vector<BYTE> page(stride * size_t(h));
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) {
      BYTE* p = &page[size_t(y) * stride + size_t(x) * 3];
      double fx = x / double(w), fy = y / double(h);
      // Bytes are stored in B, G, R order. Each channel is 127 + 120 times a sine or cosine, so it
      // stays between 7 and 247, and only the text strokes reach 0.
      p[2] = BYTE(127 + 120 * std::sin(fx * 9 + fy * 3));
      p[1] = BYTE(127 + 120 * std::sin(fy * 7 + 1));
      p[0] = BYTE(127 + 120 * std::cos(fx * 5 - fy * 4));
      // Text strokes are rows 601 to 659, in 8-pixel-wide bars that start every 24 pixels, painted
      // pure black.
      bool text = y > 600 && y < 660 && (x / 8) % 3 == 0;
      if (text) p[0] = p[1] = p[2] = 0;
    }
  return page;
}

struct PageRun {
  rtest::Device d;
  std::vector<BYTE> page, bits;
  LONG w, h;
  size_t stride;
  explicit PageRun(LONG width)
      : d(DMORIENT_LANDSCAPE, SIZEL{width, 1324}), w(width), h(1324),
        stride(size_t(((width * 24 + 31) / 32) * 4)) {
    Env();
    // Any width above 2112 is treated as 1200 dpi, and the rest as 600 dpi.
    d.priv->Resolution = SHORT(width > 2112 ? 1200 : 600);
    d.pub->dmYResolution = d.priv->Resolution;
    // Builds a render pdev on the Unidrv enable data. The device's old pdev is destroyed before
    // its pointer is replaced, and the new one is also set as pdevOEM.
    render::RenderPdev* pdev = render::CreateRenderPdev(&d.obj, u"Card", &d.gdi, &d.info,
                                                        &plat::unidrv::UnidrvEnableData());
    render::DestroyRenderPdev(d.pdev);
    d.pdev = pdev;
    d.obj.pdevOEM = pdev;
    d.MakeMask();
    d.priv->ColorManagement = 258;
    // Zeroes sharpness and every colour adjustment in each Graphic entry.
    for (auto& s : d.priv->Graphic) s.Sharpness = 0, s.Brightness = s.Contrast = s.Chroma = 0;
    page = MakePage(w, h, stride);
    auto& j = d.pdev->job;
    HMODULE m = Env().fm;
    // Points the job's page entry points at the recording module's symbols, so the page's output
    // goes through that module.
    j.ZStartPage = reinterpret_cast<ZStartPageFn>(plat::ModuleSymbol(m, "ZStartPage"));
    j.ZOutputStrip = reinterpret_cast<ZOutputStripFn>(plat::ModuleSymbol(m, "ZOutputStrip"));
    j.ZEndPage = reinterpret_cast<ZEndPageFn>(plat::ModuleSymbol(m, "ZEndPage"));
  }
  // One page from its bands to ZEndPage; the time of the road in
  // milliseconds, without filling the bands (Unidrv's drawing).
  double Once(int sharpness) {
    using Clock = std::chrono::steady_clock;
    // Only the timed spans are added to this, so filling the bands is left out.
    Clock::duration road{};
    for (auto& s : d.priv->Graphic) s.Sharpness = SHORT(sharpness);
    auto& j = d.pdev->job;
    // Resets the job on every call so each page starts alike: page number 3, four empty records,
    // the started flag set and offset 0.
    j.pageNumber = 3;
    j.pageRecords.assign(4, render::PageRecord{});
    j.flags = render::kFlagPageStarted;
    j.pageOffset = 0;
    // With 331-row bands the 1324-row page splits into exactly 4 bands. The std::min covers a
    // shorter last band for other heights.
    LONG band = 331;
    for (LONG top = 0; top < h; top += band) {
      LONG rows = std::min(band, h - top);
      // Each band's rows are copied into their own buffer before the clock starts, so the copy is
      // not timed.
      bits.assign(page.begin() + ptrdiff_t(size_t(top) * stride), page.begin() + ptrdiff_t(size_t(top + rows) * stride));
      BITMAPINFOHEADER bih{sizeof(BITMAPINFOHEADER), w, rows, 1, 24, BI_RGB, DWORD(bits.size()), 0, 0, 0, 0};
      IPPARAMS ip{};
      BYTE* r = nullptr;
      const auto t0 = Clock::now();
      // Only ImageProcessing is timed for each band.
      render::ImageProcessing(&d.obj, bits.data(), &bih, nullptr, 5, &ip, &r);
      road += Clock::now() - t0;
    }
    const auto t0 = Clock::now();
    // Runs only when sharpness is non-zero. The amount is sharpness / 10, so argument 3 gives 0.3,
    // and the result is copied back over the collected page before it is flushed.
    if (sharpness) {
      dc::ToneSharpenFilter f;
      std::vector<BYTE> out(d.pdev->page.size());
      f.Sharpen(5.0f, sharpness / 10.0f, d.pdev->page.data(), d.pdev->page.size(), w, INT(j.linesCollected),
                out.data(), out.size(), d.pdev->page.size(), 24);
      std::memcpy(d.pdev->page.data(), out.data(), out.size());
    }
    // Flushes the page, releases its buffer, and clears the collection counters, so the next call
    // starts from an empty page.
    render::FlushPage(&d.obj, 0);
    render::ReleasePageBuffer(d.pdev);
    j.linesCollected = j.bytesCollected = 0;
    j.firstBandSeen = false;
    road += Clock::now() - t0;
    return std::chrono::duration<double, std::milli>(road).count();
  }
};

// lcms2 alone on the same page's pixels in one call, in milliseconds.
double ReferenceMs(LONG w) {
  // Rows here are packed at w * 3 bytes with no padding. For 2112 and 4224 that matches PageRun's
  // stride.
  std::vector<BYTE> page = MakePage(w, 1324, size_t(w) * 3);
  cmsHPROFILE in = cmsOpenProfileFromFile(plat::StandardProfilePath(LCS_sRGB).c_str(), "r");
  cmsHPROFILE out = cmsOpenProfileFromFile((std::string(V350_BIN_DIR) + "/TavrolinCMS.dat").c_str(), "r");
  // Transforms 8-bit BGR from the standard sRGB profile to the profile file, using the perceptual
  // intent.
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  std::vector<BYTE> dst(page.size());
  double best = 1e9;
  // Keeps the fastest of five whole-page transforms.
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    cmsDoTransform(t, page.data(), dst.data(), cmsUInt32Number(page.size() / 3));
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  // The transform is deleted before the profiles it was built from are closed.
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  return best;
}

void BM_RenderPage(benchmark::State& state) {
  PageRun run(LONG(state.range(0)));
  double reference = ReferenceMs(LONG(state.range(0)));
  // The job's first page makes its working buffers; the pages after it
  // find them.
  run.Once(int(state.range(1)));
  double total = 0;
  // Adds up the times that Once measures itself rather than the loop's own time, so page is the
  // mean time per page.
  for (auto _ : state) total += run.Once(int(state.range(1)));
  double page = total / double(state.iterations());
  state.counters["page_ms"] = page;
  state.counters["lcms_ms"] = reference;
  state.counters["ratio"] = page / reference;
  // The road costs at most 1.3 times lcms2 alone plus a fixed part.
  if (state.range(1) == 0) vbench::Goal(state, state.range(0) > 2112 ? "render 1200 dpi" : "render 600 dpi", "page_ms", page, 1.3 * reference + (state.range(0) > 2112 ? 8 : 5));
  state.SetLabel(state.range(0) > 2112 ? "1200 dpi" : "600 dpi");
}
// Runs 600 dpi and 1200 dpi without sharpening, and 600 dpi with sharpness 3.
BENCHMARK(BM_RenderPage)->Args({2112, 0})->Args({4224, 0})->Args({2112, 3})->Unit(benchmark::kMillisecond);

void BM_LcmsReference(benchmark::State& state) {
  // Makes the shared setup, as the other benchmarks do, before timing.
  Env();
  LONG w = LONG(state.range(0));
  size_t stride = size_t(w) * 3;
  std::vector<BYTE> page = MakePage(w, 1324, stride);
  cmsHPROFILE in = cmsOpenProfileFromFile(plat::StandardProfilePath(LCS_sRGB).c_str(), "r");
  cmsHPROFILE out = cmsOpenProfileFromFile((std::string(V350_BIN_DIR) + "/TavrolinCMS.dat").c_str(), "r");
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  std::vector<BYTE> dst(page.size());
  for (auto _ : state) {
    // Transforms the whole page in one call; the pixel count is the byte count divided by 3.
    cmsDoTransform(t, page.data(), dst.data(), cmsUInt32Number(page.size() / 3));
    benchmark::DoNotOptimize(dst.data());
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
}
BENCHMARK(BM_LcmsReference)->Arg(2112)->Arg(4224)->Unit(benchmark::kMillisecond);

// The colour steps alone (no transform) over the upright rows of the
// 600-dpi page, ms per page: the rows as they come (arg 0) and with the
// text rows marked (arg 1).
void BM_PixelSteps(benchmark::State& state) {
  // The page is upright, so its width and line count are the landscape page's swapped.
  constexpr LONG kWidth = 1324, kLines = 2112;
  const std::vector<BYTE> page = MakePage(kWidth, kLines, size_t(kWidth) * 3);
  // One mark byte per pixel, set to kNoObject by default. With argument 1, each pure black pixel
  // is marked 0xF4.
  std::vector<BYTE> marks(size_t(kWidth) * kLines, render::kNoObject);
  if (state.range(0))
    for (size_t i = 0; i < marks.size(); ++i)
      if (page[3 * i] == 0 && page[3 * i + 1] == 0 && page[3 * i + 2] == 0) marks[i] = 0xF4;
  fm::SideSettings side{};
  // Sets every BlackLevel entry to 60.
  for (auto& l : side.BlackLevel) l = 60;
  render::PixelPipeline pipeline(side, render::PixelPipeline::Options{});
  std::vector<BYTE> rows = page, attrs = marks;
  for (auto _ : state) {
    // Row writes its output over its input, so the rows and marks are restored before each pass,
    // with timing paused.
    state.PauseTiming();
    rows = page;
    attrs = marks;
    state.ResumeTiming();
    for (LONG y = 0; y < kLines; ++y) {
      BYTE* row = rows.data() + size_t(y) * size_t(kWidth) * 3;
      BYTE* a = attrs.data() + size_t(y) * size_t(kWidth);
      // The marks are passed only with argument 1. Output goes back into the same row and marks.
      pipeline.Row(row, state.range(0) ? a : nullptr, kWidth, row, a);
    }
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_PixelSteps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The turn alone of the 600-dpi landscape page (2112 x 1324) into its
// upright strip in slices of 64 rows, as the page road turns it, ms per
// page: colour pixels upright (arg 0) and turned by 180 degrees (1), one
// byte a pixel as the marks are turned (2).
void BM_Turn(benchmark::State& state) {
  // The 2112 columns split into 33 slices of 64.
  constexpr LONG kW = 2112, kH = 1324, kSlice = 64;
  const bool turned = state.range(0) == 1;
  const size_t bpp = state.range(0) == 2 ? 1 : 3;
  const std::vector<BYTE> page = MakePage(kW, kH, size_t(kW) * 3);
  render::CardMap map;
  // The map holds a pointer to each source row and a byte offset for each column, both stepped by
  // bpp.
  for (LONG y = 0; y < kH; ++y) map.rows.push_back(page.data() + size_t(y) * size_t(kW) * bpp);
  for (LONG x = 0; x < kW; ++x) map.cols.push_back(size_t(x) * bpp);
  // Each strip row holds one page column, so the strip has kW rows of kH pixels.
  const size_t rowBytes = size_t(kH) * bpp;
  std::vector<BYTE> strip(rowBytes * size_t(kW));
  const ptrdiff_t pixelStep = turned ? -ptrdiff_t(bpp) : ptrdiff_t(bpp);
  const size_t flip = turned ? size_t(kH) - 1 : 0;
  for (auto _ : state) {
    for (LONG first = 0; first < kW; first += kSlice) {
      const LONG count = std::min(kSlice, kW - first);
      // When turned, slice first fills rows from kW - 1 - first downward, and each row starts at
      // its last pixel. For first = 0, output begins at row 2111, pixel 1323, and both steps are
      // negative.
      const size_t top = size_t(turned ? kW - 1 - first : first);
      BYTE* out = strip.data() + top * rowBytes + flip * bpp;
      const ptrdiff_t rowStep = turned ? -ptrdiff_t(rowBytes) : ptrdiff_t(rowBytes);
      if (bpp == 1) render::TurnSlice<1>(map, kW, kH, first, count, out, rowStep, pixelStep);
      else render::TurnSlice<3>(map, kW, kH, first, count, out, rowStep, pixelStep);
    }
    benchmark::DoNotOptimize(strip.data());
  }
}
BENCHMARK(BM_Turn)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_KeyColourTextRun(benchmark::State& state) {
  // A landscape device with 331-row bands.
  rtest::Device d(DMORIENT_LANDSCAPE, SIZEL{2112, 1324}, 331);
  d.MakeMask();
  // One band's worth of the page, laid out at the device's stride.
  std::vector<BYTE> page = MakePage(2112, 331, size_t(d.stride));
  plat::unidrv::HostString s;
  std::u16string text = u"Photographic band text";
  s.draw.chars = text;
  s.draw.scale = 5;
  for (size_t i = 0; i < text.size(); ++i) {
    // Glyphs start at x 100 and sit 30 pixels apart on row 200, with a matching advance of 30.
    s.positions.push_back(GLYPHPOS{0, nullptr, POINTL{LONG(100 + i * 30), 200}});
    s.advances.push_back(30);
  }
  s.text = text;
  s.cGlyphs = ULONG(text.size());
  // pwszOrg and pgp point into s's own members, so s must stay where it is while the hook reads
  // it.
  s.pwszOrg = s.text.data();
  s.pgp = s.positions.data();
  CLIPOBJ c{};
  c.iDComplexity = DC_RECT;
  c.rclBounds = RECTL{0, 0, 2112, 331};  // the whole band
  rtest::Brush b(0, &d.so);
  plat::unidrv::EngFont font;
  auto hook = rtest::Device::Hook<PFN_DrvTextOut>(INDEX_DrvTextOut);
  for (auto _ : state) {
    // The band is restored inside the timed loop, so the copy is counted in each call's time.
    std::memcpy(d.bits.data(), page.data(), page.size());
    hook(&d.so, &s, &font, &c, nullptr, nullptr, &b.bo, nullptr, nullptr, 13);
  }
}
BENCHMARK(BM_KeyColourTextRun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
