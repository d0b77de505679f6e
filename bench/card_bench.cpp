// One card side through the whole road, as the print host drives it: the
// sample page (a 600-dpi colour picture over the card, black text and a
// magnetic-stripe line) rasterised in bands, the real render plug-in and
// format library, compression on, a job into a printer that only counts
// its bytes. In the same run its floor: lcms2 alone on the page's pixels
// (the 2112 x 1324 side, not the smaller picture file) plus
// lzo1x_1_compress alone on the planes the job carries.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <lzo/lzo1x.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/goals.h"
#include "drivercommon/monitorpipe.h"
#include "platform/color.h"
#include "platform/folders.h"
#include "platform/image.h"
#include "platform/module.h"
#include "platform/pipes.h"
#include "platform/spooler.h"
#include "platform/tempfiles.h"
#include "testing/usbprinter.h"
#include "tools/cardstream/cards.h"
#include "tools/cardstream/frames.h"
#include "tools/printhost/printhost.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char16_t* kPrinter = u"V350 Card Bench";
// The printed side: a landscape card at 600 dpi.
constexpr LONG kPageWidth = 2112, kPageHeight = 1324;

// A status monitor's pipe that takes each message and answers nothing, as
// a running monitor does for the plug-in's messages; without one the
// client retries for half a second a job.
class QuietMonitor {
 public:
  QuietMonitor() {
    pipe_ = CreateNamedPipeW(dc::kMonitorPipeName, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                             PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    if (pipe_ == INVALID_HANDLE_VALUE) return;
    thread_ = std::thread([this] {
      std::u16string text;
      while (ConnectNamedPipe(pipe_, nullptr)) {
        plat::ReadPipeText(pipe_, 4096, text);
        DisconnectNamedPipe(pipe_);
      }
    });
  }
  ~QuietMonitor() {
    if (pipe_ == INVALID_HANDLE_VALUE) return;
    plat::StopPipeServer(pipe_);
    thread_.join();
    CloseHandle(pipe_);
  }
  QuietMonitor(const QuietMonitor&) = delete;
  QuietMonitor& operator=(const QuietMonitor&) = delete;

 private:
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  std::thread thread_;
};

struct Machine {
  plat::TempFolderGuard root{"v350-bench-"};
  plat::unidrv::HostOptions options;
  bool ready = false;
  std::unique_ptr<QuietMonitor> monitor;
  Machine() {
    ::setenv("V350_ROOT", root.path().c_str(), 1);
    ::setenv("TMPDIR", root.path().c_str(), 1);
    plat::EnsureMachineFolders();
    monitor = std::make_unique<QuietMonitor>();
    vtest::AddUsbPrinter(kPrinter);
    std::ifstream in(std::string(V350_SOURCE_DIR) + "/examples/sample-card.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    ready = plat::unidrv::ParsePageDescription(text.str(), &options.description, &error);
    options.printer = kPrinter;
    options.pictureFolder = std::filesystem::path(V350_SOURCE_DIR) / "examples";
    options.plugin = std::filesystem::path(V350_BIN_DIR) / plat::ModuleFileName("TavrolinUNI.dll");
    options.deliver = false;
  }
};

Machine& TheMachine() {
  static Machine machine;
  return machine;
}

// Milliseconds on the clock and on this thread's processor: on a loaded
// machine the second leaves out the time spent waiting for the core.
struct Ms {
  double wall = 0, cpu = 0;
};

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

Ms Time(auto&& once) {
  const double c0 = ThreadCpuMs();
  const auto t0 = Clock::now();
  once();
  return {std::chrono::duration<double, std::milli>(Clock::now() - t0).count(), ThreadCpuMs() - c0};
}

// The floor's work, made ready once and run once after each side, so the
// two are measured under the same conditions of the machine.
class Floor {
 public:
  explicit Floor(const std::vector<uint8_t>& job) {
    PreparePixels();
    PreparePlanes(job);
  }
  ~Floor() {
    if (transform_) cmsDeleteTransform(transform_);
  }
  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;
  bool Ready() const { return transform_ && !planes_.empty(); }

  // lcms2 alone, one call on the page's pixels.
  Ms Lcms() {
    return Time([&] { cmsDoTransform(transform_, bgr_.data(), out_.data(), cmsUInt32Number(pixels_)); });
  }
  // lzo1x_1_compress alone on every panel plane of the side.
  Ms Lzo() {
    return Time([&] {
      for (const auto& p : planes_) {
        packed_.resize(p.size() + p.size() / 16 + 67);
        lzo_uint n = 0;
        lzo1x_1_compress(p.data(), p.size(), packed_.data(), &n, work_.data());
        benchmark::DoNotOptimize(n);
      }
    });
  }

 private:
  // The description's picture stretched (nearest pixel) over its place on
  // a white page of the printed side's size, as the host rasterises it; the
  // transform made as the plug-in makes it (sRGB in, the printer profile
  // out, BGR, perceptual).
  void PreparePixels() {
    plat::Image image;
    const plat::unidrv::PageObject* picture = nullptr;
    for (const auto& o : TheMachine().options.description.pages.front())
      if (o.type == plat::unidrv::PageObject::Type::Image && !picture) picture = &o;
    if (!picture || picture->w <= 0 || picture->h <= 0 ||
        !plat::LoadBmpFile(TheMachine().options.pictureFolder / picture->file, image) || image.Width <= 0)
      return;
    const size_t width = size_t(std::max<LONG>(kPageWidth, picture->x + picture->w));
    const size_t height = size_t(std::max<LONG>(kPageHeight, picture->y + picture->h));
    pixels_ = width * height;
    bgr_.assign(pixels_ * 3, 0xFF);
    out_.resize(bgr_.size());
    for (LONG y = 0; y < picture->h; ++y)
      for (LONG x = 0; x < picture->w; ++x) {
        const uint32_t v = image.At(int32_t(int64_t(x) * image.Width / picture->w),
                                    int32_t(int64_t(y) * image.Height / picture->h));
        uint8_t* p = &bgr_[(size_t(picture->y + y) * width + size_t(picture->x + x)) * 3];
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
      }
    cmsHPROFILE in = cmsOpenProfileFromFile(plat::StandardProfilePath(LCS_sRGB).c_str(), "r");
    cmsHPROFILE prof = cmsOpenProfileFromFile((std::string(V350_BIN_DIR) + "/TavrolinCMS.dat").c_str(), "r");
    transform_ = cmsCreateTransform(in, TYPE_BGR_8, prof, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(in);
    cmsCloseProfile(prof);
  }

  void PreparePlanes(const std::vector<uint8_t>& job) {
    for (const cardstream::Frame& f : cardstream::ReadFrames(job).Frames) {
      cardstream::PanelInfo panel;
      std::vector<uint8_t> plane;
      if (f.Name == "Panel" && cardstream::ReadPanel(f, panel) && cardstream::DecodePanel(panel, plane) &&
          !plane.empty())
        planes_.push_back(std::move(plane));
    }
    if (lzo_init() != LZO_E_OK) planes_.clear();
    work_.resize(LZO1X_1_MEM_COMPRESS);
  }

  size_t pixels_ = 0;
  std::vector<uint8_t> bgr_, out_;
  cmsHTRANSFORM transform_ = nullptr;
  std::vector<std::vector<uint8_t>> planes_;
  std::vector<uint8_t> work_, packed_;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_CardSide(benchmark::State& state) {
  Machine& m = TheMachine();
  if (!m.ready) {
    state.SkipWithError("no page description");
    return;
  }
  // One stored run for the planes and to check the road prints.
  plat::SetWritePrinterCountOnly(false);
  plat::unidrv::HostResult first = plat::unidrv::RunPrintHost(m.options);
  std::vector<BYTE> job;
  if (first.exitCode != 0 || !plat::ReadSpoolJobData(kPrinter, first.jobId, job)) {
    state.SkipWithError(("the print host failed: " + first.message).c_str());
    return;
  }
  Floor floor(job);
  if (!floor.Ready()) {
    state.SkipWithError("no floor to measure against");
    return;
  }
  for (int i = 0; i < 3; ++i) floor.Lcms(), floor.Lzo();
  HANDLE queue = nullptr;
  OpenPrinterW(kPrinter, &queue, nullptr);
  SetJobW(queue, first.jobId, 0, nullptr, JOB_CONTROL_DELETE);
  plat::SetWritePrinterCountOnly(true);
  const ULONGLONG before = plat::WritePrinterCountedBytes();
  // Each side is followed, untimed, by its floor, so a machine whose speed
  // drifts stretches both alike; the figures are the medians of the runs.
  // Each side's job leaves the queue after it, as a printing spooler's
  // does: the host lists the queue's jobs, and a queue that kept every side
  // would make later sides slower.
  std::vector<double> side, sideCpu, lcms, lzo, floorMs, floorCpu;
  for (auto _ : state) {
    plat::unidrv::HostResult r;
    const Ms t = Time([&] { r = plat::unidrv::RunPrintHost(m.options); });
    state.PauseTiming();
    if (r.exitCode != 0) state.SkipWithError(r.message.c_str());
    SetJobW(queue, r.jobId, 0, nullptr, JOB_CONTROL_DELETE);
    const Ms c = floor.Lcms(), z = floor.Lzo();
    side.push_back(t.wall);
    sideCpu.push_back(t.cpu);
    lcms.push_back(c.wall);
    lzo.push_back(z.wall);
    floorMs.push_back(c.wall + z.wall);
    floorCpu.push_back(c.cpu + z.cpu);
    state.ResumeTiming();
  }
  ClosePrinter(queue);
  plat::SetWritePrinterCountOnly(false);
  const double sideMs = Median(side), floorMedian = Median(floorMs);
  state.counters["side_ms"] = sideMs;
  state.counters["lcms_ms"] = Median(lcms);
  state.counters["lzo_ms"] = Median(lzo);
  state.counters["floor_ms"] = floorMedian;
  // The same on the thread's processor time, steadier on a loaded machine.
  state.counters["side_cpu_ms"] = Median(sideCpu);
  state.counters["x_floor_cpu"] = Median(sideCpu) / Median(floorCpu);
  vbench::Goal(state, "card side", "x_floor", sideMs / floorMedian, 1.5);
  state.counters["bytes"] = double(plat::WritePrinterCountedBytes() - before) / double(state.iterations());
}
BENCHMARK(BM_CardSide)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
