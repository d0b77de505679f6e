// The sample card printed with v350print, as a user runs it, to a TCP/IP
// queue of the simulated printer: without a status monitor and with one
// (TavrolinSM) running; and the same card to a USB queue whose printer is
// absent, in the same state. Each TCP job's wall time stands next to the sum
// of the waits its steps ask for:
// - the render plug-in's "ShowSM" at device enable: with no monitor, five
//   retries 100 ms apart (on both queues);
// - the status read at document start: the network module's discovery ends
//   after 1000 ms of silence, on each local address tried until the module is
//   found, 100 ms apart;
// - the ping and the delivery wait only for the printer's answers.
// Goal: the TCP job's wall time at most the USB job's (same monitor state)
// plus the discovery's waits plus 0.3 s. Copies: the card with 1 and with
// 100 copies to the USB queue with --summary (the job read back and
// summarised), the status monitor running; goals: 100 copies at most twice
// one copy's peak memory and at most 5 ms a further copy (the medians of
// three runs; the processor time a further copy takes is shown too). The
// same to a TCP/IP queue whose printer reads as fast as the bytes come and
// drops them; goals: 100 copies at most 1.1 x one copy's peak memory and at
// most 5 ms a further copy. Uncompressed (one run each: 100 copies make a
// job of several hundred megabytes) to both queues, the TCP one with the
// memory goal; the time a further copy takes is shown beside the USB
// queue's. The
// program runs in a network namespace of its own where it can make one (as
// root), so the discovery's broadcasts stay on its loopback.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/goals.h"
#include "drivercommon/monitorpipe.h"
#include "platform/folders.h"
#include "platform/netif.h"
#include "platform/pipes.h"
#include "platform/spooler.h"
#include "platform/tempfiles.h"
#include "testing/simprinter.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kTcpQueue[] = "V350 Net";
constexpr char kUsbQueue[] = "V350 Usb";
constexpr char kSinkQueue[] = "V350 Sink";

// A printer that takes every byte as fast as it comes and drops it, one
// connection after another.
class Sink {
 public:
  Sink() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Sink() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  uint16_t Port() const { return port_; }

 private:
  void Serve() {
    std::vector<char> buffer(1 << 20);
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      while (!stop_) {
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
      }
      close(fd);
    }
  }
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A network namespace with only the loopback interface, up; false when this
// process may not make one.
bool OwnLoopbackOnly() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  ifreq r{};
  std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(s, SIOCGIFFLAGS, &r) == 0;
  r.ifr_flags = short(r.ifr_flags | IFF_UP);
  up = up && ioctl(s, SIOCSIFFLAGS, &r) == 0;
  close(s);
  return up;
}

struct Run {
  double wallS = 0, cpuS = 0;
  long peakKb = 0;
  int status = -1;
};

// Runs a program to its end with the given environment; its wall time and
// the processor time it used.
Run RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Run r;
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
    rusage use{};
    int status = 0;
    if (wait4(pid, &status, 0, &use) == pid) {
      r.wallS = std::chrono::duration<double>(Clock::now() - start).count();
      r.cpuS =
          double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
      r.peakKb = use.ru_maxrss;
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return r;
}

struct Machine {
  bool ownNetwork = OwnLoopbackOnly();
  plat::TempFolderGuard root{"v350-road-"};
  sim::SimPrinter printer;
  std::vector<std::string> env;
  size_t localAddresses = 0;
  pid_t monitor = 0;
  Sink sink;
  Machine() {
    ::setenv("V350_ROOT", root.path().c_str(), 1);
    ::setenv("TMPDIR", root.path().c_str(), 1);
    plat::EnsureMachineFolders();
    // A ribbon the driver supports (YMCK): the ribbon check lets the job go
    // on whether a monitor answers or not.
    sim::Bytes block = sim::DefaultStatusBlock();
    block[10] = 0;
    printer.SetStatusBlock(block);
    printer.Start();
    // The tools read the link's settings from the machine's settings file.
    std::ofstream ini(plat::SystemFolder() / "PrinterLink.ini");
    ini << "[PrinterLink]\nTcpPort=" << printer.TcpPort() << "\nUdpPort=" << printer.UdpPort() << "\n";
    ini.close();
    plat::AddSpoolPort(plat::TcpPort(u"IP_127.0.0.1", u"127.0.0.1"));
    plat::AddSpoolPort(plat::UsbPort(u"USB001"));
    const std::string sinkPort = "IP_127.0.0.1:" + std::to_string(sink.Port());
    const std::u16string sinkPortName(sinkPort.begin(), sinkPort.end());
    plat::SpoolPort sinkSpoolPort = plat::TcpPort(sinkPortName, u"127.0.0.1");
    sinkSpoolPort.config = plat::MakeTcpPortConfig(sinkPortName, u"127.0.0.1", sink.Port());
    plat::AddSpoolPort(sinkSpoolPort);
    for (auto [name, port] : {std::pair{kTcpQueue, std::u16string(u"IP_127.0.0.1")},
                              std::pair{kUsbQueue, std::u16string(u"USB001")}, std::pair{kSinkQueue, sinkPortName}}) {
      plat::SpoolPrinter queue;
      queue.name = std::u16string(name, name + std::strlen(name));
      queue.port = port;
      queue.driver = u"V350";
      plat::AddSpoolPrinter(queue);
    }
    localAddresses = plat::LocalIPv4Addresses().size();
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.emplace_back("V350_UI=headless");
  }
  ~Machine() { StopMonitor(); }

  bool StartMonitor() {
    const std::string program = std::string(V350_BIN_DIR) + "/TavrolinSM";
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    if (posix_spawn(&monitor, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return false;
    for (int i = 0; i < 500; ++i) {
      if (WaitNamedPipeW(dc::kMonitorPipeName, 0)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void StopMonitor() {
    if (!monitor) return;
    kill(monitor, SIGTERM);
    waitpid(monitor, nullptr, 0);
    monitor = 0;
  }
  Run Print(const char* queue) {
    return RunProgram(
        {std::string(V350_BIN_DIR) + "/v350print", queue, std::string(V350_SOURCE_DIR) + "/examples/sample-card.txt"},
        env);
  }
  // The sample card with its copies, summarised after the print.
  Run PrintCopies(int copies, const char* queue = kUsbQueue, bool compressed = true) {
    const std::string examples = std::string(V350_SOURCE_DIR) + "/examples/";
    std::ifstream in(examples + "sample-card.txt");
    const std::filesystem::path file = root.path() / ("copies-" + std::to_string(copies) + ".txt");
    std::ofstream out(file);
    for (std::string line; std::getline(in, line);) {
      if (line == "page") out << "set copies " << copies << "\n";
      if (!compressed && line == "set compression 1") line = "set compression 0";
      if (line.rfind("image ", 0) == 0) line.replace(line.find("sample-card.bmp"), 15, examples + "sample-card.bmp");
      out << line << "\n";
    }
    out.close();
    return RunProgram({std::string(V350_BIN_DIR) + "/v350print", "--summary", queue, file.string()}, env);
  }
};

Machine& TheMachine() {
  static Machine machine;
  return machine;
}

// The same card to the USB queue in the same state (monitor or not): the
// print without the network's waits. The median of three, after one run
// that brings the files into the page cache.
double UsbWallS() {
  Machine& m = TheMachine();
  m.Print(kUsbQueue);
  std::vector<double> walls;
  for (int i = 0; i < 3; ++i) walls.push_back(m.Print(kUsbQueue).wallS);
  std::sort(walls.begin(), walls.end());
  return walls[1];
}

void PrintTo(benchmark::State& state, bool tcp, bool withMonitor) {
  Machine& m = TheMachine();
  if (withMonitor && !m.StartMonitor()) {
    state.SkipWithError("the status monitor did not start");
    return;
  }
  const double usb = tcp ? UsbWallS() : 0;
  Run sum;
  for (auto _ : state) {
    const Run r = m.Print(tcp ? kTcpQueue : kUsbQueue);
    if (r.status != 0) state.SkipWithError("v350print failed");
    sum.wallS += r.wallS;
    sum.cpuS += r.cpuS;
  }
  if (withMonitor) m.StopMonitor();
  const double n = double(state.iterations());
  const double wall = sum.wallS / n;
  state.counters["wall_s"] = wall;
  state.counters["cpu_s"] = sum.cpuS / n;
  if (!tcp) return;
  const double addresses = double(m.localAddresses ? m.localAddresses : 1);
  // The module found on the last address at worst: each discovery's
  // silence and the pauses between them. Both queues wait the same for the
  // monitor's pipe: five retries 100 ms apart when none runs.
  const double discovery = addresses * 1.0 + (addresses - 1) * 0.1;
  const double pipe = withMonitor ? 0 : 0.5;
  state.counters["waits_s"] = pipe + discovery;
  state.counters["usb_wall_s"] = usb;
  state.counters["vs_waits"] = wall / (pipe + discovery);
  vbench::Goal(state, withMonitor ? "TCP job with a monitor" : "TCP job without a monitor", "wall_s", wall,
               usb + discovery + 0.3);
}

// One copy and 100, a run each an iteration; the medians.
// A goal of 0: the figure is shown, with no goal.
void Copies(benchmark::State& state, const char* queue, bool compressed, double peakGoal, double perCopyGoal) {
  Machine& m = TheMachine();
  auto median = [](std::vector<Run> runs, auto field) {
    std::sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) { return field(a) < field(b); });
    return field(runs[runs.size() / 2]);
  };
  // With the monitor answering, the road has no sleep whose wake-up a busy
  // machine could stretch.
  if (!m.StartMonitor()) {
    state.SkipWithError("the status monitor did not start");
    return;
  }
  std::vector<Run> one, hundred;
  for (auto _ : state) {
    one.push_back(m.PrintCopies(1, queue, compressed));
    hundred.push_back(m.PrintCopies(100, queue, compressed));
    if (one.back().status != 0 || hundred.back().status != 0) state.SkipWithError("v350print failed");
  }
  m.StopMonitor();
  auto wall = [](const Run& r) { return r.wallS; };
  auto cpu = [](const Run& r) { return r.cpuS; };
  state.counters["cpu_ms_per_further_copy"] = (median(hundred, cpu) - median(one, cpu)) * 1000 / 99;
  auto peak = [](const Run& r) { return double(r.peakKb); };
  const double perCopyMs = (median(hundred, wall) - median(one, wall)) * 1000 / 99;
  state.counters["one_s"] = median(one, wall);
  state.counters["hundred_s"] = median(hundred, wall);
  state.counters["one_peak_mb"] = median(one, peak) / 1024;
  state.counters["hundred_peak_mb"] = median(hundred, peak) / 1024;
  const std::string name = std::string("100 copies to ") + queue + (compressed ? "" : ", uncompressed");
  state.counters["ms_per_further_copy"] = perCopyMs;
  state.counters["x_one_copy_peak"] = median(hundred, peak) / median(one, peak);
  if (peakGoal > 0)
    vbench::Goal(state, name.c_str(), "x_one_copy_peak", median(hundred, peak) / median(one, peak), peakGoal);
  if (perCopyGoal > 0) vbench::Goal(state, name.c_str(), "ms_per_further_copy", perCopyMs, perCopyGoal);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("USB job", [](benchmark::State& s) { PrintTo(s, false, false); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  benchmark::RegisterBenchmark("TCP job, no monitor", [](benchmark::State& s) { PrintTo(s, true, false); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  benchmark::RegisterBenchmark("TCP job, monitor running", [](benchmark::State& s) { PrintTo(s, true, true); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  benchmark::RegisterBenchmark("Copies", [](benchmark::State& s) { Copies(s, kUsbQueue, true, 2.0, 5.0); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  benchmark::RegisterBenchmark("Copies to a TCP queue",
                               [](benchmark::State& s) { Copies(s, kSinkQueue, true, 1.1, 5.0); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  benchmark::RegisterBenchmark("Copies, uncompressed", [](benchmark::State& s) { Copies(s, kUsbQueue, false, 0, 0); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->UseRealTime();
  benchmark::RegisterBenchmark("Copies to a TCP queue, uncompressed",
                               [](benchmark::State& s) { Copies(s, kSinkQueue, false, 1.1, 0); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  if (!TheMachine().ownNetwork)
    std::printf("note: no network namespace of its own (not root?): the discovery broadcasts on every interface\n");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
