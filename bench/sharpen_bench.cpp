// Sharpening a 24-bit card page (radius 5, amount 0.3) at 600 and 1200 dpi,
// against a memory copy of the same bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "drivercommon/tonefilter.h"

namespace {

std::vector<BYTE> Page(int width, int height) {
  const size_t row = size_t((width * 24 + 31) / 32 * 4);
  std::vector<BYTE> page(row * height);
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
  const auto page = Page(width, height);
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
BENCHMARK(BM_SharpenPage)->Arg(2112)->Arg(4224)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
