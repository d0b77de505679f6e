// The sample preview: one paint of the after picture (file read, palette
// adjustment, gamma, drawing a 190 x 160 sample) against a plain read of the
// same file and a copy of its 30400 pixels into a 32-bit surface; and the
// reduction from 24 to 8 bits of a photo-like and of a few-colour 2112 x 1324
// picture, each against one pass computing the 15-bit codes of its pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench/goals.h"
#include "platform/filehandle.h"
#include "platform/tempfiles.h"
#include "platform/ui/raster.h"
#include "platform/ui/winuser.h"
#include "testing/bmpwriter.h"
#include "ui/previewdib.h"
#include "ui/sharedpages.h"

namespace {

using clock_type = std::chrono::steady_clock;
double Seconds(clock_type::duration d) { return std::chrono::duration<double>(d).count(); }

constexpr int kSampleWidth = 190, kSampleHeight = 160;

// A 32-bit top-down surface selected into a memory DC.
struct Surface {
  // The negative height makes the section top-down, so row y of bits is row y on screen; the one
  // RGBQUAD only pads the struct out to a BITMAPINFO, since 32-bit BI_RGB uses no colour table.
  Surface(int width, int height) {
    struct {
      BITMAPINFOHEADER h;
      RGBQUAD c[1];
    } info{{sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0}, {}};
    bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bitmap);
  }
  // The old object is selected back before the DC and bitmap are deleted, so the bitmap is no
  // longer selected into the DC when it is deleted.
  ~Surface() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  HBITMAP bitmap = nullptr;
  HDC dc = nullptr;
  HGDIOBJ old = nullptr;
  void* bits = nullptr;
};

void BM_PreviewPaint(benchmark::State& state) {
  plat::TempFolderGuard folder("v350-previewbench-");
  const std::filesystem::path file = folder.path() / "vrncolor.bmp";
  vtest::BmpOptions options;
  options.Bits = 8;
  // Entries are 0x00RRGGBB with red i, green 255 - i and blue i * 7 mod 256; for example, i = 2
  // gives 0x02FD0E.
  for (uint32_t i = 0; i < 256; ++i) options.Palette.push_back(i << 16 | (255 - i) << 8 | (i * 7 & 255));
  std::vector<uint32_t> indices(size_t(kSampleWidth) * kSampleHeight);
  // The index is (x + y) & 255, giving diagonal bands; for example, i = 380 is x = 0, y = 2, so
  // index 2.
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint32_t((i % kSampleWidth + i / kSampleWidth) & 255);
  if (!vtest::WriteBmp(file, kSampleWidth, kSampleHeight, indices, options)) {
    state.SkipWithError("cannot write the sample");
    return;
  }
  HWND control =
      CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, kSampleWidth, kSampleHeight, nullptr, 0, nullptr, nullptr);
  Surface surface(kSampleWidth, kSampleHeight);
  const ui::PreviewAdjustment adjust{20, 30, 40, 0};
  const ui::PreviewGamma gamma{10, -10, 5};

  // The reference: the file read, and each pixel's colour copied into the surface.
  constexpr int kRounds = 200;
  auto c0 = clock_type::now();
  for (int r = 0; r < kRounds; ++r) {
    // The file is read inside every round so that the reference pays for the read as the paint
    // does; the sample is 54 + 1024 + 192 * 160 = 31798 bytes, well under the 1 MiB cap.
    const auto bytes = plat::ReadFileBytes(file, size_t(1) << 20, plat::Links::kRefuse);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes->data());
    uint32_t palette[256];
    // The palette is taken as 256 entries straight after the 54 bytes of file and info headers.
    std::memcpy(palette, data + 54, sizeof palette);
    const uint8_t* pixels = data + 54 + sizeof palette;
    // Rows are padded to a multiple of four bytes: 190 becomes 192.
    const size_t stride = (kSampleWidth + 3) & ~size_t(3);
    auto* out = static_cast<uint32_t*>(surface.bits);
    for (int y = 0; y < kSampleHeight; ++y)
      for (int x = 0; x < kSampleWidth; ++x)
        out[size_t(y) * kSampleWidth + size_t(x)] = palette[pixels[size_t(kSampleHeight - 1 - y) * stride + size_t(x)]];
    benchmark::ClobberMemory();
  }
  const double plain = Seconds(clock_type::now() - c0) / kRounds;

  double total = 0;
  // Only the paint call is timed and reported through SetIterationTime; the benchmark uses manual
  // time.
  for (auto _ : state) {
    const auto t0 = clock_type::now();
    ui::PaintSampleFile(file, control, surface.dc, &adjust, &gamma);
    benchmark::ClobberMemory();
    const double t = Seconds(clock_type::now() - t0);
    state.SetIterationTime(t);
    total += t;
  }
  DestroyWindow(control);
  const double perPaint = total / double(state.iterations());
  state.counters["plain_read_and_copy_ms"] = plain * 1000;
  // This is the paint's cost in plain read-and-copy rounds; for example, 0.6 ms against 0.2 ms
  // gives 3.
  state.counters["x_plain"] = perPaint / plain;
  // The goal is at most 1.0 ms for each paint.
  vbench::Goal(state, "preview paint", "ms", perPaint * 1000, 1.0);
}
BENCHMARK(BM_PreviewPaint)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A 2112 x 1324 24-bit picture: 0 photo-like (smooth colours with noise), 1
// five colours in bands.
ui::PalettePicture CardPicture(int kind) {
  ui::PalettePicture p;
  p.width = 2112;
  p.height = 1324;
  p.bitsPerPixel = 24;
  p.fileBits = 24;
  const size_t stride = p.Stride();
  // The buffer is zeroed first, so any row padding beyond 3 * width bytes is always 0.
  p.pixels.assign(stride * size_t(p.height), 0);
  const uint32_t few[] = {0xF80000, 0x00F800, 0x0000F8, 0x808080, 0xF8F8F8};
  uint32_t noise = 12345;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      uint32_t c;
      if (kind == 0) {
        // A linear congruential step from a fixed seed makes the same picture on every run; n
        // takes the top four bits minus 8, so it ranges from -8 to 7.
        noise = noise * 1103515245u + 12345u;
        const int n = int(noise >> 28) - 8;
        auto channel = [&](int v) { return uint32_t(std::clamp(v + n, 0, 255)); };
        c = channel(x * 255 / p.width) << 16 | channel(y * 255 / p.height) << 8 |
            channel((x + y) * 255 / (p.width + p.height));
      } else {
        // Bands are 97 pixels wide and 53 high, and the five colours repeat along the diagonal.
        c = few[(x / 97 + y / 53) % 5];
      }
      uint8_t* px = p.pixels.data() + size_t(y) * stride + 3 * size_t(x);
      // The pixel bytes are stored blue, green, red.
      px[0] = uint8_t(c), px[1] = uint8_t(c >> 8), px[2] = uint8_t(c >> 16);
    }
  return p;
}

void BM_ReduceTo8Bits(benchmark::State& state) {
  // range(0) picks the picture: 0 is photo-like and 1 is few colours.
  const ui::PalettePicture picture = CardPicture(int(state.range(0)));
  const size_t stride = picture.Stride();

  // The reference: one pass computing every pixel's 15-bit code.
  std::vector<uint16_t> codes(size_t(picture.width) * size_t(picture.height));
  constexpr int kRounds = 10;
  const auto c0 = clock_type::now();
  for (int r = 0; r < kRounds; ++r) {
    uint16_t* out = codes.data();
    for (int y = 0; y < picture.height; ++y) {
      const uint8_t* p = picture.pixels.data() + size_t(y) * stride;
      // Five bits each of red, green and blue; for example, (r 255, g 128, b 0) gives 31 << 10 |
      // 16 << 5 | 0 = 32256.
      for (int x = 0; x < picture.width; ++x, p += 3) *out++ = uint16_t((p[2] >> 3) << 10 | (p[1] >> 3) << 5 | (p[0] >> 3));
    }
    benchmark::ClobberMemory();
  }
  const double pass = Seconds(clock_type::now() - c0) / kRounds;

  double total = 0;
  for (auto _ : state) {
    // A fresh copy is made outside the timed span, so each call gets the untouched 24-bit picture
    // and the copy's cost stays out of the figure.
    ui::PalettePicture work = picture;
    const auto t0 = clock_type::now();
    const bool ok = ui::ReduceTo8Bits(&work);
    benchmark::DoNotOptimize(ok);
    const double t = Seconds(clock_type::now() - t0);
    state.SetIterationTime(t);
    total += t;
  }
  const double perPicture = total / double(state.iterations());
  state.counters["ms"] = perPicture * 1000;
  state.counters["code_pass_ms"] = pass * 1000;
  // This is the reduction's cost in code passes; for example, 30 ms against 5 ms gives 6.
  state.counters["x_code_pass"] = perPicture / pass;
}
// Each picture kind runs as its own case, labelled few_colours:0 and few_colours:1.
BENCHMARK(BM_ReduceTo8Bits)->ArgName("few_colours")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
