// The encoding tool's three operations against the simulated printer over
// loopback TCP: "Read card" (PrepareCard and ReadTracks), "Write card"
// (WriteTracks of three tracks) and "Return Card" (ReturnCard). Each time
// stands next to the sum of the engine's fixed waits on the same path (100 ms
// after each pass-through write, the 50 ms steps, 500 ms between PrepareCard
// passes, 800 ms before the read result, 1000 ms before the write status),
// found by running the same operation on the virtual clock against the same
// printer logic without a transport. The difference is the transport's own
// time (the arguments: the link's poll pause in ms, 200 by default, and 0;
// the reply's parts, 1 whole or 3 segments 20 ms apart). Goal, at the
// default pause: each operation at most 1.05 times its fixed waits, whole or
// in segments.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "bench/goals.h"
#include "encoder/stripeencoder.h"
#include "platform/clock.h"
#include "platform/spooler.h"
#include "platform/tempfiles.h"
#include "printerlink/ping.h"
#include "printerlink/settings.h"
#include "testing/simprinter.h"

using namespace encoder;

namespace {

const sim::MagCard kCard =
    sim::CardWithTracks("%B4111111111111111^DOE/JOHN^2512101?", ";4111111111111111=2512101?", "0123456789");

// The printer's card path answering in process, without a transport.
class InProcessPrinter : public EncoderTransport {
 public:
  explicit InProcessPrinter(sim::CardPath& path) : path_(path) {}
  int OpenPrinterPort(const WCHAR*, int64_t& handle, PortKind& kind) override {
    handle = 1;
    kind = printerlink::kPortNetwork;
    return 1;
  }
  int WritePort(int64_t&, PortKind, const BYTE* data, int32_t length) override {
    reply_ = sim::RespondCardPath(path_, {}, sim::Bytes(data, data + length), std::chrono::steady_clock::now());
    return length;
  }
  int ReadPort(int64_t&, PortKind, BYTE* buffer, int32_t size, const printerlink::ReplyRule&) override {
    if (!reply_) return -1;
    const sim::Bytes r = *reply_;
    reply_.reset();
    std::memset(buffer, 0, size_t(size));
    std::memcpy(buffer, r.data(), std::min(r.size(), size_t(size)));
    return int(r.size());
  }
  int ClosePrinterPort(int64_t&, PortKind) override { return 1; }

 private:
  sim::CardPath& path_;
  std::optional<sim::Bytes> reply_;
};

// Where each operation starts: a card in the box, a card at the encoder
// after a read, a card at the encoder after a write.
enum class Start { Box, AfterRead, AfterWrite };
sim::CardPath StartingPath(Start start) {
  sim::CardPath path;
  if (start == Start::Box) {
    path.box.push_back(kCard);
  } else {
    path.card = kCard;
    path.position = start == Start::AfterRead ? sim::kCardAfterRead : sim::kCardAfterPass;
  }
  return path;
}

using Operation = std::function<int(CStripeEncoder&)>;

int ReadCard(CStripeEncoder& engine) {
  if (engine.PrepareCard() != ENC_SUCCESS) return 0;
  TrackBuffer tracks{};
  return engine.ReadTracks(tracks);
}
int WriteCard(CStripeEncoder& engine) {
  TrackBuffer tracks{};
  for (int i = 0; i < 3; ++i) {
    const std::string text = "TRACK " + std::to_string(i + 1);
    std::memcpy(tracks.tracks[i].text, text.data(), text.size());
    tracks.tracks[i].length = int32_t(text.size());
  }
  return engine.WriteTracks(tracks, true);
}
int ReturnCard(CStripeEncoder& engine) { return engine.ReturnCard(); }

// The operation's fixed waits: its time on the virtual clock.
double FixedWaitSeconds(Start start, const Operation& operation) {
  sim::CardPath path = StartingPath(start);
  plat::UseVirtualClock(true);
  plat::SetClockAutoAdvance(true);
  const uint64_t begin = plat::ClockNow();
  {
    CStripeEncoder engine(u"In process", std::make_unique<InProcessPrinter>(path));
    operation(engine);
  }
  const uint64_t ms = plat::ClockNow() - begin;
  plat::SetClockAutoAdvance(false);
  plat::UseVirtualClock(false);
  return double(ms) / 1000;
}

struct Machine {
  plat::TempFolderGuard root{"enc-bench-"};
  sim::SimPrinter printer{[] {
    sim::SimPrinter::Options o;
    o.udp = false;
    return o;
  }()};
  Machine() {
    setenv("V350_ROOT", root.path().c_str(), 1);
    printer.Start();
    printerlink::LinkSettings settings;
    settings.tcpPort = printer.TcpPort();
    printerlink::SetLinkSettings(settings);
    printerlink::testhooks::SetPrinterPing([](const char*) { return true; });
    plat::AddSpoolPort(plat::TcpPort(u"IP_127.0.0.1", u"127.0.0.1"));
    plat::SpoolPrinter queue;
    queue.name = u"Card P";
    queue.port = u"IP_127.0.0.1";
    queue.driver = u"V350";
    plat::AddSpoolPrinter(queue);
  }
};
Machine& TheMachine() {
  static Machine machine;
  return machine;
}

constexpr int kSegmentGapMs = 20;

void Run(benchmark::State& state, const char* name, Start start, const Operation& operation, int expected) {
  Machine& machine = TheMachine();
  const double waits = FixedWaitSeconds(start, operation);
  printerlink::LinkSettings settings = printerlink::CurrentLinkSettings();
  settings.tcpPollMs = int(state.range(0));
  printerlink::SetLinkSettings(settings);
  const int parts = int(state.range(1));
  machine.printer.SetReplySegments(parts, kSegmentGapMs);
  machine.printer.ClearFrames();
  CStripeEncoder engine(u"Card P");
  if (!engine.PortOpen()) {
    state.SkipWithError("cannot open the queue's port");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sim::PrinterState s = machine.printer.State();
    s.cards = StartingPath(start);
    machine.printer.SetState(s);
    state.ResumeTiming();
    const auto begin = std::chrono::steady_clock::now();
    if (operation(engine) != expected) state.SkipWithError("the operation failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  machine.printer.SetReplySegments(1, 0);
  const double each = seconds / double(state.iterations());
  const double commands = double(machine.printer.Frames().size()) / double(state.iterations());
  // Each reply's segments come while the engine waits after its command (50
  // or 100 ms, longer than their 40 ms): the goal holds the fixed waits alone,
  // tighter than waits and arrival.
  const double bound = waits;
  state.counters["fixed_waits_s"] = waits;
  state.counters["transport_s"] = each - bound;
  state.counters["transport_ms_per_command"] = commands > 0 ? (each - bound) * 1000 / commands : 0;
  state.counters["vs_fixed_waits"] = bound > 0 ? each / bound : 0;
  if (state.range(0) == 200)
    vbench::goalBook.Record(std::string(name) + (parts > 1 ? " in segments" : "") + " vs_fixed_waits", each / bound,
                            1.05);
}

void ReadCardBench(benchmark::State& state) { Run(state, "Read card", Start::Box, ReadCard, 1); }
void WriteCardBench(benchmark::State& state) { Run(state, "Write card", Start::AfterRead, WriteCard, ENC_SUCCESS); }
void ReturnCardBench(benchmark::State& state) { Run(state, "Return Card", Start::AfterWrite, ReturnCard, ENC_SUCCESS); }

}  // namespace

int main(int argc, char** argv) {
  const std::pair<const char*, void (*)(benchmark::State&)> operations[] = {
      {"Read card", ReadCardBench}, {"Write card", WriteCardBench}, {"Return Card", ReturnCardBench}};
  for (const auto& [name, run] : operations)
    benchmark::RegisterBenchmark(name, run)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->UseRealTime()
        ->Args({200, 1})
        ->Args({0, 1})
        ->Args({200, 3});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
