// HalftonePlane on a card-sized plane, each method code against a plain
// copy of the same bytes; methods 1 and 6 also against a plain C
// Floyd-Steinberg on the same plane (x_fs), and method 6 against method 1
// (x_m1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "bench/goals.h"
#include "halftone/halftone.h"

namespace {

// Times each candidate over one shared, fixed-seed plane. Each iteration's time is measured by
// hand and passed to SetIterationTime, so untimed work stays out. BM_Copy sets copySeconds,
// BM_FloydSteinberg sets fsSeconds and method 1 sets method1Seconds. Later benchmarks divide by
// these, so each ratio appears only when its divisor ran earlier in registration order, and it is
// left out while the divisor is still zero.
constexpr uint32_t kWidth = 1324;
constexpr uint32_t kRows = 4224;
// 1324 x 4224 = 5,592,576 pixels, the count behind Mpx/s.
constexpr double kPixels = double(kWidth) * kRows;

const std::vector<uint8_t>& Plane() {
  static const std::vector<uint8_t> plane = [] {
    std::mt19937 rng(350);
    std::vector<uint8_t> p(size_t(kWidth) * kRows);
    // A smooth picture with noise, like a photo.
    for (uint32_t y = 0; y < kRows; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        // A ramp plus noise in -16..16, then clamped; at x = 662 and y = 2112 the ramp is 127 + 48
        // = 175, giving 159..191.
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
  // For example, 5,592,576 pixels in 10 ms give about 559 Mpx/s.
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

// A careful plain C Floyd-Steinberg: one row of int errors, the weights
// 7, 3, 5, 1 (/16) carried in registers, clamped at the pixel.
void FloydSteinberg(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t rows, int* errors) {
  // errors holds the next row's error for column c at index c + 1; writing index x while reading x
  // + 1 lets one row serve both rows.
  std::memset(errors, 0, (width + 2) * sizeof(int));
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* in = src + size_t(y) * width;
    uint8_t* out = dst + size_t(y) * width;
    int right = 0, belowLeft = 0, below = 0;
    for (uint32_t x = 0; x < width; ++x) {
      int v = in[x] + (right + errors[x + 1]) / 16;
      v = v < 0 ? 0 : v > 255 ? 255 : v;
      const int q = v > 128 ? 255 : 0;
      out[x] = uint8_t(q);
      const int e = v - q;
      // This closes column x - 1 of the next row: 1/16 from pixel x - 2, 5/16 from x - 1 and 3/16
      // from this pixel.
      errors[x] = belowLeft + e * 3;
      belowLeft = below + e * 5;
      below = e;
      right = e * 7;
    }
    // The first pixel's 3/16 lands in errors[0], which is never read.
    errors[width] = belowLeft;
  }
}

double fsSeconds = 0, method1Seconds = 0;

void BM_FloydSteinberg(benchmark::State& state) {
  const auto& src = Plane();
  std::vector<uint8_t> dst(src.size());
  std::vector<int> errors(kWidth + 2);
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    FloydSteinberg(src.data(), dst.data(), kWidth, kRows, errors.data());
    benchmark::ClobberMemory();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    total += s;
  }
  fsSeconds = total / double(state.iterations());
  Report(state, total);
}

void BM_HalftonePlane(benchmark::State& state) {
  const int32_t method = static_cast<int32_t>(state.range(0));
  // A private copy, so a method that writes into its source leaves the shared plane unchanged.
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
  const double perIteration = total / double(state.iterations());
  if (method == 1) method1Seconds = perIteration;
  // Method 1 must be no slower than the plain Floyd-Steinberg, and method 6 no slower than method
  // 1, which DenseRange runs first.
  if (method == 1 && fsSeconds > 0) vbench::Goal(state, "method 1", "x_fs", perIteration / fsSeconds, 1.0);
  if (method == 6 && fsSeconds > 0) state.counters["x_fs"] = perIteration / fsSeconds;
  if (method == 6 && method1Seconds > 0) vbench::Goal(state, "method 6", "x_m1", perIteration / method1Seconds, 1.0);
}

}  // namespace

BENCHMARK(BM_Copy)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloydSteinberg)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalftonePlane)->DenseRange(1, 9)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
