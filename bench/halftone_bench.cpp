// HalftonePlane on a card-sized plane, each method code against a plain
// copy of the same bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "halftone/halftone.h"

namespace {

constexpr uint32_t kWidth = 1324;
constexpr uint32_t kRows = 4224;
constexpr double kPixels = double(kWidth) * kRows;

const std::vector<uint8_t>& Plane() {
  static const std::vector<uint8_t> plane = [] {
    std::mt19937 rng(350);
    std::vector<uint8_t> p(size_t(kWidth) * kRows);
    // A smooth picture with noise, like a photo.
    for (uint32_t y = 0; y < kRows; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        int v = int((x * 255) / kWidth + (y * 97) / kRows) % 256 + int(rng() % 33) - 16;
        p[size_t(y) * kWidth + x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    return p;
  }();
  return plane;
}

double copySeconds = 0;

void Report(benchmark::State& state, double totalSeconds) {
  const double perIteration = totalSeconds / double(state.iterations());
  state.counters["Mpx/s"] = kPixels / perIteration / 1e6;
  if (copySeconds > 0) state.counters["x_copy"] = perIteration / copySeconds;
}

void BM_Copy(benchmark::State& state) {
  const auto& src = Plane();
  std::vector<uint8_t> dst(src.size());
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    total += s;
  }
  copySeconds = total / double(state.iterations());
  Report(state, total);
}

void BM_HalftonePlane(benchmark::State& state) {
  const int32_t method = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> src = Plane();
  std::vector<uint8_t> dst(src.size());
  HalftoneContext ctx;
  InitHalftoneContext(&ctx);
  double total = 0;
  for (auto _ : state) {
    if (method == 1) src = Plane();  // method 1 diffuses into its source; not timed
    auto t0 = std::chrono::steady_clock::now();
    HalftonePlane(&ctx, method, src.data(), dst.data(), kRows, kWidth, kWidth, 0, 0);
    benchmark::ClobberMemory();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    total += s;
  }
  ReleaseHalftoneContext(&ctx);
  Report(state, total);
}

}  // namespace

BENCHMARK(BM_Copy)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalftonePlane)->DenseRange(1, 9)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
