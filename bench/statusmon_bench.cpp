// "ShowSM/P/" round trips through the status monitor's server, next to a
// bare SOCK_SEQPACKET echo of the same bytes between two threads.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "platform/files.h"
#include "platform/pipes.h"
#include "platform/tempfiles.h"
#include "statusmon/statuspipeserver.h"

using namespace statusmon;

namespace {
// These rates are filled in by RatioReporter and read by main after the benchmarks run.
double g_serverRate = 0, g_echoRate = 0;
// The request is encoded once and shared by both benchmarks, so both send the same bytes.
const std::string kMessage = EncodeStatusMessage(u"ShowSM/P/");

void ServerRoundTrip(benchmark::State& state) {
  plat::TempFolderGuard root("v350-smbench-");
  // V350_ROOT points at the temporary folder before the host and server are built.
  setenv("V350_ROOT", root.path().c_str(), 1);
  StatusMonitorHost host;
  StatusServerCore core(host);
  StatusPipeServer server(core);
  if (!server.Create(StatusPipeName(u"TavrolinSM"), 5000)) {
    state.SkipWithError("no pipe");
    return;
  }
  // The server runs on its own thread. After the loop it is stopped and then joined.
  std::thread thread([&] { server.Run(); });
  for (auto _ : state) {
    // Every round trip opens a new connection, writes the request, reads up to 8 bytes and closes,
    // so connecting is part of the timed cost.
    HANDLE h = CreateFileW(u"\\\\.\\pipe\\Tavrolinnamedpipe", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
    DWORD n = 0;
    char reply[8];
    WriteFile(h, kMessage.data(), DWORD(kMessage.size()), &n, nullptr);
    ReadFile(h, reply, sizeof reply, &n, nullptr);
    CloseHandle(h);
  }
  server.Stop();
  thread.join();
  state.SetItemsProcessed(state.iterations());
  // kIsRate divides the iteration count by the elapsed time, which gives round trips per second.
  state.counters["round_trips_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ServerRoundTrip)->UseRealTime();

void BareEcho(benchmark::State& state) {
  int fds[2];
  // SOCK_SEQPACKET keeps message boundaries, so one recv takes one whole request.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  std::thread echo([fd = fds[1]] {
    char buffer[4096];
    for (;;) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      // The echo thread ends when recv returns 0 after the shutdown below, or on an error.
      if (n <= 0) break;
      // Answers each message with a fixed 8-byte reply, the size the reader expects.
      send(fd, "I\0D\0O\0K\0", 8, MSG_NOSIGNAL);
    }
  });
  char reply[8];
  for (auto _ : state) {
    send(fds[0], kMessage.data(), kMessage.size(), MSG_NOSIGNAL);
    recv(fds[0], reply, sizeof reply, 0);
  }
  // Shutting down wakes the blocked recv so the join can return. The sockets are closed only after
  // the join.
  shutdown(fds[0], SHUT_RDWR);
  echo.join();
  close(fds[0]);
  close(fds[1]);
  state.SetItemsProcessed(state.iterations());
  state.counters["round_trips_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BareEcho)->UseRealTime();
}  // namespace

// Prints the rates as usual, then their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      auto it = run.counters.find("round_trips_per_second");
      if (it == run.counters.end()) continue;
      // rfind at position 0 tests for a prefix, because run names can carry suffixes such as
      // /real_time.
      if (run.benchmark_name().rfind("ServerRoundTrip", 0) == 0) g_serverRate = it->second.value;
      if (run.benchmark_name().rfind("BareEcho", 0) == 0) g_echoRate = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The ratio printed is echo rate over server rate: how many times faster the bare echo is.
  if (g_serverRate > 0 && g_echoRate > 0)
    std::printf("server %.0f round trips/s, bare echo %.0f/s, ratio %.2f\n", g_serverRate, g_echoRate,
                g_echoRate / g_serverRate);
  benchmark::Shutdown();
  return 0;
}
