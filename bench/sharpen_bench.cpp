// Sharpening a 24-bit card page (radius 5, amount 0.3) against a memory
// copy of the same bytes: noise at 600 and 1200 dpi, and the sample card's
// picture stretched (nearest pixel) over a 600-dpi side, as the card road
// sharpens it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "drivercommon/tonefilter.h"
#include "platform/image.h"

namespace {

constexpr int kNoise = 0, kPicture = 1;

// Empty when the picture cannot be read.
std::vector<BYTE> Page(int width, int height, int content) {
  const size_t row = size_t((width * 24 + 31) / 32 * 4);
  std::vector<BYTE> page(row * height);
  plat::Image image;
  if (content == kPicture) {
    if (!plat::LoadBmpFile(std::filesystem::path(V350_SOURCE_DIR) / "examples" / "sample-card.bmp", image) ||
        image.Width <= 0 || image.Height <= 0)
      return {};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint32_t v = image.At(int32_t(int64_t(x) * image.Width / width),
                                    int32_t(int64_t(y) * image.Height / height));
        BYTE* p = &page[size_t(y) * row + size_t(x) * 3];
        p[0] = BYTE(v);
        p[1] = BYTE(v >> 8);
        p[2] = BYTE(v >> 16);
      }
    return page;
  }
  uint32_t x = 12345;
  for (auto& b : page) {
    x = x * 1103515245u + 12345u;
    b = BYTE(x >> 24);
  }
  return page;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_SharpenPage(benchmark::State& state) {
  const int width = int(state.range(0)), height = 1324;
  const auto page = Page(width, height, int(state.range(1)));
  if (page.empty()) {
    state.SkipWithError("the sample card's picture cannot be read");
    return;
  }
  std::vector<BYTE> out(page.size());
  dc::ToneSharpenFilter filter;

  // The reference: a memory copy of the same bytes.
  using clock = std::chrono::steady_clock;
  const auto c0 = clock::now();
  for (int i = 0; i < 20; ++i) {
    std::memcpy(out.data(), page.data(), page.size());
    benchmark::ClobberMemory();
  }
  const double copy = Seconds(clock::now() - c0) / 20;

  double total = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    const int ok = filter.Sharpen(5.0f, 0.3f, page.data(), page.size(), width, height, out.data(), out.size(),
                                  page.size(), 24);
    benchmark::DoNotOptimize(ok);
    const double t = Seconds(clock::now() - t0);
    state.SetIterationTime(t);
    total += t;
  }
  const double perPage = total / double(state.iterations());
  state.counters["ms_per_page"] = perPage * 1000;
  state.counters["x_memcpy"] = perPage / copy;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}
BENCHMARK(BM_SharpenPage)
    ->ArgNames({"width", "picture"})
    ->Args({2112, kNoise})
    ->Args({4224, kNoise})
    ->Args({2112, kPicture})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
