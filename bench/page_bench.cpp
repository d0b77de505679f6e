// One 600-dpi card page (1324 x 2112, ribbon 4 "YMCKO") from ZStartPage to
// ZEndPage into a printer that only counts the bytes written to it, with
// compression on and off, and as a two-sided job of 3 copies. The reference:
// writing (one write a plane) and reading back the same plane bytes through
// the same temporary folder; the floor adds lzo1x_1_compress alone on the page's
// colour and black planes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lzo/lzo1x.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/goals.h"
#include "drivercommon/records.h"
#include "formatter/job.h"
#include "formatter/jobinterface.h"
#include "platform/folders.h"
#include "platform/spooler.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "testing/pagefixture.h"
#include "testing/usbprinter.h"

namespace {

constexpr uint16_t kWidth = 1324;
constexpr uint16_t kLines = 2112;
constexpr const WCHAR* kPrinter = u"V350 Bench";

using Clock = std::chrono::steady_clock;

// The calling thread's processor time in seconds, its system calls
// included: unlike the clock it leaves out the time other programs take
// the core from it.
double ThreadSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The best of several runs by the clock and by the thread's time.
struct Best {
  double wall = 1e9, cpu = 1e9;
  void Add(Clock::time_point start, double cpuStart) {
    wall = std::min(wall, std::chrono::duration<double>(Clock::now() - start).count());
    cpu = std::min(cpu, ThreadSeconds() - cpuStart);
  }
};

// A stand-in machine of its own with one counting printer.
struct Machine {
  Machine() {
    ::setenv("V350_ROOT", root.path().c_str(), 1);
    ::setenv("TMPDIR", root.path().c_str(), 1);
    plat::EnsureMachineFolders();
    vtest::AddUsbPrinter(kPrinter);
    plat::SetWritePrinterCountOnly(true);
  }
  plat::TempFolderGuard root{"v350-bench-"};
};

Machine& TheMachine() {
  static Machine machine;
  return machine;
}

// Photo-like, with lines of black text marked as objects.
vtest::PageFixture& Page() {
  static vtest::PageFixture page = [] {
    vtest::PageFixture f(kWidth, kLines);
    f.Photo(350);
    f.TextBlock(100, 1500, 45, 12);
    return f;
  }();
  return page;
}

fm::SideSettings Side() {
  fm::SideSettings s{};
  s.UseBlackRibbon = 1;
  s.BlackKOnly = 1;
  s.BlackArea = {0, 0, SHORT(kLines), SHORT(kWidth)};
  s.BlackLevel[0] = s.BlackLevel[1] = s.BlackLevel[2] = 25;
  return s;
}

// The plane I/O alone: 7 planes' bytes written, each plane in one write,
// and 4 read back whole, as a page writes and reads them.
Best ReferenceSeconds() {
  static const Best best = [] {
    TheMachine();
    const auto path = plat::TempFolder() / "reference.tmp";
    std::vector<uint8_t> plane(size_t(kWidth) * kLines, 0x5A);
    Best best;
    for (int run = 0; run < 5; ++run) {
      const auto start = Clock::now();
      const double cpuStart = ThreadSeconds();
      int fds[7];
      for (int i = 0; i < 7; ++i)
        fds[i] = ::open((path.string() + char('0' + i)).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      for (int i = 0; i < 7; ++i) benchmark::DoNotOptimize(::write(fds[i], plane.data(), plane.size()));
      for (int i = 0; i < 4; ++i) benchmark::DoNotOptimize(::pread(fds[i], plane.data(), plane.size(), 0));
      for (int i = 0; i < 7; ++i) {
        ::close(fds[i]);
        ::unlink((path.string() + char('0' + i)).c_str());
      }
      best.Add(start, cpuStart);
    }
    return best;
  }();
  return best;
}

// The Y, M, C and K planes of the page as the open page's plane files hold
// them after its strip.
std::vector<std::vector<uint8_t>> PagePlanes() {
  std::vector<std::vector<uint8_t>> planes;
  fm::JobRecord* job = fm::LookupJob();
  if (!job) return planes;
  for (int i = 0; i < 4; ++i) {
    plat::FileHandle& file = job->PlaneFiles[i];
    const int64_t size = file.Size();
    if (size <= 0 || !file.Seek(0)) continue;
    std::vector<uint8_t> plane(static_cast<size_t>(size));
    if (file.Read(plane.data(), plane.size()) == size) planes.push_back(std::move(plane));
    file.SeekToEnd();
  }
  return planes;
}

// lzo1x_1_compress alone on the planes, best of five.
Best LzoSeconds(const std::vector<std::vector<uint8_t>>& planes) {
  if (planes.empty() || lzo_init() != LZO_E_OK) return {0, 0};
  std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS), out;
  Best best;
  for (int run = 0; run < 5; ++run) {
    const auto start = Clock::now();
    const double cpuStart = ThreadSeconds();
    for (const auto& p : planes) {
      out.resize(p.size() + p.size() / 16 + 67);
      lzo_uint n = 0;
      lzo1x_1_compress(p.data(), p.size(), out.data(), &n, work.data());
      benchmark::DoNotOptimize(n);
    }
    best.Add(start, cpuStart);
  }
  return best;
}

void RunJob(benchmark::State& state, WORD sides, WORD copies, SHORT compress) {
  TheMachine();
  const Best ref = ReferenceSeconds();
  const double reference = ref.wall;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(kPrinter, &printer, nullptr)) {
    state.SkipWithError("no printer");
    return;
  }
  DOC_INFO_1W info{const_cast<WCHAR*>(u"bench"), nullptr, const_cast<WCHAR*>(u"RAW")};
  StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&info));
  fm::DocBlock doc{};
  plat::CopyBounded(doc.DocumentName, u"bench");
  doc.Sides = sides;
  doc.Copies = copies;
  doc.Ribbon = 4;
  doc.Resolution = 600;
  doc.CompressData = compress;
  fm::PageBlock page{};
  page.PrintableWidth = page.Width = page.StripStride = kWidth;
  page.PrintableHeight = page.Lines = kLines;
  page.Orientation = 1;
  page.ColorPage = 1;
  page.Settings = Side();
  vtest::PageFixture& f = Page();

  ZStartJob();
  ZStartDoc(&doc, printer, 0);
  // One untimed page for the planes of the floor.
  ZStartPage(&page);
  ZOutputStrip(f.Pixels(), 0, kLines, f.Attributes(), 0);
  const Best lzoBest = compress ? LzoSeconds(PagePlanes()) : Best{0, 0};
  const double lzo = lzoBest.wall;
  ZEndPage(sides == 1);
  if (sides == 2) {
    ZStartPage(&page);
    ZOutputStrip(f.Pixels(), 0, kLines, f.Attributes(), 0);
    ZEndPage(1);
  }
  const ULONGLONG printedBefore = plat::WritePrinterCountedBytes();
  double bytes = 0;
  // The time of each export: where a page spends.
  Clock::duration inStart{}, inStrip{}, inEnd{};
  const auto start = Clock::now();
  const double cpuStart = ThreadSeconds();
  for (auto _ : state) {
    for (WORD side = 1; side <= sides; ++side) {
      const auto t0 = Clock::now();
      ZStartPage(&page);
      const auto t1 = Clock::now();
      ZOutputStrip(f.Pixels(), 0, kLines, f.Attributes(), 0);
      const auto t2 = Clock::now();
      bytes += ZEndPage(side == sides);
      inStart += t1 - t0;
      inStrip += t2 - t1;
      inEnd += Clock::now() - t2;
    }
  }
  const double perPage = std::chrono::duration<double>(Clock::now() - start).count() /
                         double(state.iterations()) / sides;
  ZEndDoc();
  ZEndJob();
  EndDocPrinter(printer);
  ClosePrinter(printer);
  const double cpuPerPage = (ThreadSeconds() - cpuStart) / double(state.iterations()) / sides;
  const double pages = double(state.iterations()) * sides;
  state.counters["ms/page"] = perPage * 1e3;
  state.counters["start_ms"] = std::chrono::duration<double, std::milli>(inStart).count() / pages;
  state.counters["strip_ms"] = std::chrono::duration<double, std::milli>(inStrip).count() / pages;
  state.counters["end_ms"] = std::chrono::duration<double, std::milli>(inEnd).count() / pages;
  state.counters["ref_ms"] = reference * 1e3;
  state.counters["x_ref"] = perPage / reference;
  state.counters["floor_ms"] = (reference + lzo) * 1e3;
  state.counters["x_floor"] = perPage / (reference + lzo);
  // The same by the thread's time, for a machine that is not idle.
  state.counters["cpu_ms"] = cpuPerPage * 1e3;
  state.counters["cpu_floor_ms"] = (ref.cpu + lzoBest.cpu) * 1e3;
  state.counters["x_floor_cpu"] = cpuPerPage / (ref.cpu + lzoBest.cpu);
  if (sides == 1 && compress) vbench::Goal(state, "compressed page", "x_floor", perPage / (reference + lzo), 1.3);
  state.counters["bytes/page"] = bytes / double(state.iterations()) / sides;
  state.counters["printed/page"] = double(plat::WritePrinterCountedBytes() - printedBefore) / double(state.iterations()) / sides;
}

void BM_ColourPage_Compressed(benchmark::State& state) { RunJob(state, 1, 1, 1); }
void BM_ColourPage_Raw(benchmark::State& state) { RunJob(state, 1, 1, 0); }
void BM_TwoSided_3Copies(benchmark::State& state) { RunJob(state, 2, 3, 1); }

BENCHMARK(BM_ColourPage_Compressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourPage_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoSided_3Copies)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
