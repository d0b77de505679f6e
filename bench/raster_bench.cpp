// The print host's picture stretch at the sample card's scale (an 800 x 500
// picture over a 2112 x 1324 band) on each way of building the rows, and
// the sample card's two text runs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/unidrv/raster.h"

namespace {

using namespace plat::unidrv;

void BM_SampleStretch(benchmark::State& state) {
  const int path = int(state.range(0));
  // BestStretchPath gives the highest path this processor supports; any argument above it skips
  // the run instead of timing it.
  if (path > BestStretchPath()) {
    state.SkipWithError("the processor lacks this path");
    return;
  }
  constexpr LONG kSrcW = 800, kSrcH = 500, kW = 2112, kH = 1324;
  // Each 24-bit row is rounded up to a multiple of 4 bytes. The source is 800 * 3 = 2400 bytes and
  // the band is 2112 * 3 = 6336 bytes, both already multiples of 4, so neither row gets padding.
  const LONG srcDelta = (kSrcW * 3 + 3) / 4 * 4, delta = (kW * 3 + 3) / 4 * 4;
  // The band starts all 0xFF, so each stretch writes over a white band.
  std::vector<BYTE> src(size_t(srcDelta) * kSrcH), band(size_t(delta) * kH, 0xFF);
  // Fills the source with a repeatable pattern that changes from byte to byte, so no row is
  // uniform.
  for (size_t i = 0; i < src.size(); ++i) src[i] = BYTE(i * 37 + i / 251);
  SURFOBJ s{}, d{};
  s.sizlBitmap = SIZEL{kSrcW, kSrcH};
  s.lDelta = srcDelta;
  s.pvBits = s.pvScan0 = src.data();
  s.iBitmapFormat = BMF_24BPP;
  d.sizlBitmap = SIZEL{kW, kH};
  d.lDelta = delta;
  d.pvBits = d.pvScan0 = band.data();
  d.iBitmapFormat = BMF_24BPP;
  PFN_DrvStretchBlt stretch = nullptr;
  const DRVENABLEDATA& e = UnidrvEnableData();
  // Finds the stretch entry by its index in the driver's function table, the same way the host
  // looks it up.
  for (ULONG i = 0; i < e.c; ++i)
    if (e.pdrvfn[i].iFunc == INDEX_DrvStretchBlt) stretch = reinterpret_cast<PFN_DrvStretchBlt>(e.pdrvfn[i].pfn);
  CLIPOBJ clip{};
  clip.iDComplexity = DC_RECT;
  clip.rclBounds = RECTL{0, 0, kW, kH};
  RECTL to{0, 0, kW, kH}, from{0, 0, kSrcW, kSrcH};
  // The path is chosen before the timed loop, so every timed call uses it. After the loop the path
  // is reset with -1, so the choice does not carry into later benchmarks.
  SetStretchPath(path);
  for (auto _ : state) {
    // The whole 800 x 500 source is stretched over the whole 2112 x 1324 band, about 2.64 times on
    // each axis, under one rectangular clip.
    stretch(&d, &s, nullptr, &clip, nullptr, nullptr, nullptr, &to, &from, nullptr, 3);
    // Keeps the band's writes from being optimized away.
    benchmark::DoNotOptimize(band.data());
  }
  SetStretchPath(-1);
}
BENCHMARK(BM_SampleStretch)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The sample card's black text (14 points) and stripe text (10 points) at
// 600 dpi: glyph dots of 15 and 10 pixels.
void BM_SampleText(benchmark::State& state) {
  constexpr LONG kW = 2112, kH = 1324;
  const LONG delta = (kW * 3 + 3) / 4 * 4;
  std::vector<BYTE> band(size_t(delta) * kH, 0xFF);
  SURFOBJ d{};
  d.sizlBitmap = SIZEL{kW, kH};
  d.lDelta = delta;
  d.pvBits = d.pvScan0 = band.data();
  d.iBitmapFormat = BMF_24BPP;
  PFN_DrvTextOut textOut = nullptr;
  const DRVENABLEDATA& e = UnidrvEnableData();
  for (ULONG i = 0; i < e.c; ++i)
    if (e.pdrvfn[i].iFunc == INDEX_DrvTextOut) textOut = reinterpret_cast<PFN_DrvTextOut>(e.pdrvfn[i].pfn);
  struct Run {
    std::u16string text;
    LONG x, y, scale;
  };
  const Run runs[] = {{u"V350 SAMPLE CARD", 120, 1000, 15}, {u"~%B1234567890^SAMPLE/CARD^2512?", 120, 1150, 10}};
  std::vector<HostString> strings(2);
  std::vector<CLIPOBJ> clips(2);
  for (size_t r = 0; r < 2; ++r) {
    HostString& s = strings[r];
    s.draw.chars = runs[r].text;
    s.draw.scale = runs[r].scale;
    // Glyph i sits at x + i * advance, with its baseline 7 cells of the scale below y. For
    // example, the stripe run has scale 10, so its glyphs step kFontCellWidth * 10 pixels apart
    // and its baseline is at y 1220.
    const LONG advance = kFontCellWidth * runs[r].scale;
    for (size_t i = 0; i < runs[r].text.size(); ++i)
      s.positions.push_back(GLYPHPOS{0, nullptr, POINTL{runs[r].x + LONG(i) * advance, runs[r].y + 7 * runs[r].scale}});
    clips[r].iDComplexity = DC_RECT;
    // Each run's clip exactly covers its glyph cells: the text length times the advance wide, and
    // kFontCellHeight * scale high.
    clips[r].rclBounds = RECTL{runs[r].x, runs[r].y, runs[r].x + LONG(runs[r].text.size()) * advance,
                               runs[r].y + kFontCellHeight * runs[r].scale};
  }
  BRUSHOBJ brush{};
  brush.iSolidColor = 0x000001;
  for (auto _ : state) {
    for (size_t r = 0; r < 2; ++r)
      textOut(&d, &strings[r], nullptr, &clips[r], nullptr, nullptr, &brush, nullptr, nullptr, R2_COPYPEN);
    benchmark::DoNotOptimize(band.data());
  }
}
BENCHMARK(BM_SampleText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
