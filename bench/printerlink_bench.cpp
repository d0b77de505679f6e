// Exchanges of the printer link against the simulated printer: a TCP
// Transact whose reply ends by its own length (whole, and in three segments
// 20 ms apart) and one without a rule (ended by the quiet gap, TcpQuietMs),
// a USB stand-in Transact (whole, and in three transfers 20 ms apart) against
// a plain socket-pair round trip of the same bytes, and a network status read
// (about the 1000 ms discovery silence).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/netif.h"
#include "platform/spooler.h"
#include "platform/tempfiles.h"
#include "platform/usbprint.h"
#include "printerlink/command.h"
#include "printerlink/ping.h"
#include "printerlink/printerport.h"
#include "printerlink/settings.h"
#include "testing/simprinter.h"

using namespace printerlink;

namespace {

const BYTE kStatusRequest[8] = {0x1C, 0x41, 0x50, 0x00, 0, 0, 0, 0};

struct Machine {
  plat::TempFolderGuard root{"plink-bench-"};
  sim::SimPrinter printer;
  Machine() {
    setenv("V350_ROOT", root.path().c_str(), 1);
    printer.Start();
    LinkSettings settings;
    settings.tcpPort = printer.TcpPort();
    settings.udpPort = printer.UdpPort();
    SetLinkSettings(settings);
    plat::testhooks::SetLocalAddresses({"127.0.0.1"});
    testhooks::SetPrinterPing([](const char*) { return true; });
    plat::AddSpoolPort(plat::TcpPort(u"IP_1", u"127.0.0.1"));
    plat::AddSpoolPort(plat::UsbPort(u"USB001"));
    for (auto [name, port] : {std::pair{u"Net", u"IP_1"}, std::pair{u"Card", u"USB001"}}) {
      plat::SpoolPrinter queue;
      queue.name = name;
      queue.port = port;
      queue.driver = u"V350";
      plat::AddSpoolPrinter(queue);
    }
    plat::UsbStandIn device;
    device.devicePath = "usb#1";
    device.portNumber = 1;
    printer.AttachUsb(plat::AddUsbStandIn(device));
  }
};

// Seconds per round trip of 8 bytes out and 40 back over a plain socket
// pair with an echoing peer.
double SocketPairSeconds(int rounds) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  std::thread echo([fd = fds[1]] {
    BYTE in[1024], out[40] = {0x1C, 0x41, 0x50, 0x00, 32};
    while (recv(fd, in, sizeof in, 0) > 0) send(fd, out, sizeof out, MSG_NOSIGNAL);
  });
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds + 200; ++i) {
    if (i == 200) start = std::chrono::steady_clock::now();  // after a warm-up
    BYTE reply[1024];
    send(fds[0], kStatusRequest, 8, MSG_NOSIGNAL);
    benchmark::DoNotOptimize(recv(fds[0], reply, sizeof reply, 0));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  shutdown(fds[0], SHUT_RDWR);
  echo.join();
  close(fds[0]);
  close(fds[1]);
  return seconds / rounds;
}

Machine& TheMachine() {
  static Machine machine;
  return machine;
}

// Transacts the status request on the queue for every iteration (with its
// reply rule unless quiet is set); the seconds of one exchange, or 0 when
// the queue cannot be opened.
double TransactSeconds(benchmark::State& state, const WCHAR* queue, bool quiet = false) {
  TheMachine();
  CPrinterPort port;
  int64_t handle = kNoPortHandle;
  PortKind kind = 0;
  if (!port.OpenPrinterPort(queue, handle, kind)) {
    state.SkipWithError("cannot open the queue");
    return 0;
  }
  const ReplyRule rule = quiet ? ReplyRule::Quiet() : ReplyRuleOf(kStatusRequest, 8);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    BYTE* reply = nullptr;
    int32_t length = 0;
    if (port.Transact(handle, kind, kStatusRequest, 8, reply, length, 0, rule) != 40) state.SkipWithError("no reply");
    delete[] reply;
  }
  port.ClosePrinterPort(handle, kind, 0);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
         double(state.iterations());
}

// The reply taken by its own length: next to a socket-pair round trip.
void TcpTransact(benchmark::State& state) {
  TheMachine();
  const double reference = SocketPairSeconds(2000);
  const double each = TransactSeconds(state, u"Net");
  state.counters["vs_socketpair"] = reference > 0 ? each / reference : 0;
}
BENCHMARK(TcpTransact)->Unit(benchmark::kMicrosecond)->Iterations(200);

// The reply in three segments 20 ms apart: it costs its own arrival, 40 ms.
void TcpTransactInSegments(benchmark::State& state) {
  TheMachine().printer.SetReplySegments(3, 20);
  const double each = TransactSeconds(state, u"Net");
  TheMachine().printer.SetReplySegments(1, 0);
  state.counters["vs_arrival"] = each / 0.040;
}
BENCHMARK(TcpTransactInSegments)->Unit(benchmark::kMillisecond)->Iterations(10);

// Without a rule the quiet gap (TcpQuietMs) ends the reply.
void TcpTransactWithoutRule(benchmark::State& state) {
  const double quiet = CurrentLinkSettings().tcpQuietMs / 1000.0;
  state.counters["vs_quiet_gap"] = quiet > 0 ? TransactSeconds(state, u"Net", true) / quiet : 0;
}
BENCHMARK(TcpTransactWithoutRule)->Unit(benchmark::kMillisecond)->Iterations(5);

void UsbTransact(benchmark::State& state) {
  TheMachine();
  const double reference = SocketPairSeconds(2000);
  const double each = TransactSeconds(state, u"Card");
  state.counters["vs_socketpair"] = reference > 0 ? each / reference : 0;
}
BENCHMARK(UsbTransact)->Unit(benchmark::kMicrosecond);

// The reply in three USB transfers 20 ms apart: it costs its own arrival,
// 40 ms.
void UsbTransactInTransfers(benchmark::State& state) {
  TheMachine().printer.SetUsbReplyTransfers(3, 20);
  const double each = TransactSeconds(state, u"Card");
  TheMachine().printer.SetUsbReplyTransfers(1, 0);
  state.counters["vs_arrival"] = each / 0.040;
}
BENCHMARK(UsbTransactInTransfers)->Unit(benchmark::kMillisecond)->Iterations(10);

// The reference alone.
void SocketPairRoundTrip(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(SocketPairSeconds(100));
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(SocketPairRoundTrip)->Unit(benchmark::kMillisecond);

void NetworkStatusBlock(benchmark::State& state) {
  TheMachine();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    CPrinterPort port;
    BYTE block[256];
    int32_t length = 0;
    if (port.ReadStatusBlock(u"Net", block, sizeof block, &length) != 1) state.SkipWithError("no block");
  }
  const double each = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      double(state.iterations());
  state.counters["vs_discovery_silence"] = each / 1.0;
}
BENCHMARK(NetworkStatusBlock)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
