// The utility tool's transfers against the simulated printer over loopback
// TCP: a full first read, a group read, a group write and the status-block
// read, each next to the fixed waits on its path: the tool's pauses for its
// frames (200 ms before each frame, 500 ms between a written block and its
// reply), when the mask asks for the status block the network module's
// discovery, which ends after 1000 ms of silence, and when it asks for the
// version the quiet gap after the mode-0 reply (judged by its first byte,
// what follows it is dropped). Goal: the first read at most 1.1 times its
// fixed waits (also with every reply in three segments
// 20 ms apart, the replies' 40 ms of arrival added to the waits); the others
// the fixed waits plus 100 ms to open the port and 20 ms an exchange.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/goals.h"
#include "platform/sync.h"
#include "printerlink/printerport.h"
#include "printerlink/settings.h"
#include "testing/toolmachine.h"
#include "utility/blocktransfer.h"
#include "utility/paramcatalog.h"

using namespace utility;

namespace {

constexpr char16_t kQueue[] = u"Card Printer";

struct Bench {
  sim::ToolMachine machine;
  CRITICAL_SECTION lock;
  ParamStore store;
  ParamCatalog catalog;
  Bench() {
    machine.AddTcpQueue(kQueue);
    machine.printer().SetState(sim::UtilityPrinterState());
    InitializeCriticalSection(&lock);
    catalog.BuildParamTables(false, 3, 4);
    catalog.BuildGroupMaps();
  }
  ~Bench() { DeleteCriticalSection(&lock); }
  uint64_t GroupMask(int group) const {
    uint64_t mask = 0;
    if (const ParamGroup* g = catalog.GroupAt(group))
      for (uint64_t i = 0; i < g->count; ++i) mask |= g->rows[i].blockMask;
    return mask;
  }
};

Bench& TheBench() {
  static Bench* bench = new Bench;
  return *bench;
}

double StatusBlockMs() {
  printerlink::CPrinterPort link;
  BYTE block[256];
  int32_t length = 0;
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(link.ReadStatusBlock(kQueue, block, sizeof block, &length));
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Frames a transfer sends that wait the 200 ms pause first.
int PausedFrames(uint64_t mask, bool write) {
  int n = 0;
  for (const TransferEntry& e : kTransferTable) {
    if (!(mask & e.bit) || e.keep == EntryKeep::Flag || e.keep == EntryKeep::StatusBlock) continue;
    if (e.keep == EntryKeep::Version || (write ? e.writeCode : e.readCode) == 0) continue;
    if (write && e.keep == EntryKeep::Serial) continue;
    ++n;
  }
  return n;
}

// arrivalMs: what each reply's own arrival adds (its segments' spread).
void RunTransfer(benchmark::State& state, const char* goal, uint64_t mask, bool write, bool firstRead = false,
                 double arrivalMs = 0) {
  Bench& b = TheBench();
  PrinterExchange x(b.store, kQueue, b.lock);
  if (write) x.TransferBlocks(0, mask, 0);  // a write sends only what was read
  const int frames = PausedFrames(mask, write);
  const double floorMs = frames * (x.timings.frameGapMs + (write ? x.timings.writeDelayMs : 0));
  const int exchanges = frames + (!write && (mask & kBitMainVersion) ? 2 : 0);
  const double statusMs = !write && (mask & kBitStatusBlock) ? printerlink::CurrentLinkSettings().discoveryQuietMs : 0;
  // The mode-0 reply before the version read is judged by its first byte;
  // what follows it within the quiet gap is dropped.
  const double quietMs = !write && (mask & kBitMainVersion) ? printerlink::CurrentLinkSettings().tcpQuietMs : 0;
  double ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(x.TransferBlocks(write ? 1 : 0, mask, write ? x.timings.writeDelayMs : 0));
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  const double fixedMs = floorMs + statusMs + quietMs + exchanges * arrivalMs;
  state.counters["ms"] = ms;
  state.counters["fixed_waits_ms"] = fixedMs;
  state.counters["frames"] = frames;
  state.counters["vs_fixed_waits"] = fixedMs > 0 ? ms / fixedMs : 0;
  if (firstRead) vbench::goalBook.Record(goal, ms / fixedMs, 1.1);
  else vbench::goalBook.Record(goal, ms, fixedMs + 100.0 + 20.0 * exchanges);
}

void BM_FullFirstRead(benchmark::State& state) {
  RunTransfer(state, "utility full first read vs_fixed_waits", TheBench().catalog.allBlocksMask(), false, true);
}
// Every reply in three segments 20 ms apart: the read costs its fixed waits
// and each reply's 40 ms of arrival, no more.
void BM_FullFirstReadInSegments(benchmark::State& state) {
  TheBench().machine.printer().SetReplySegments(3, 20);
  RunTransfer(state, "utility full first read in segments vs_fixed_waits", TheBench().catalog.allBlocksMask(), false,
              true, 40);
  TheBench().machine.printer().SetReplySegments(1, 0);
}
void BM_GroupRead(benchmark::State& state) { RunTransfer(state, "utility group read ms", TheBench().GroupMask(0), false); }
void BM_GroupWrite(benchmark::State& state) {
  RunTransfer(state, "utility group write ms", TheBench().GroupMask(0) & ~kBitStatusBlock, true);
}

void BM_StatusBlockRead(benchmark::State& state) {
  TheBench();
  double ms = 0;
  for (auto _ : state) ms = StatusBlockMs();
  state.counters["ms"] = ms;
  state.counters["fixed_waits_ms"] = printerlink::CurrentLinkSettings().discoveryQuietMs;
}

}  // namespace

BENCHMARK(BM_FullFirstRead)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullFirstReadInSegments)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupRead)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupWrite)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusBlockRead)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
