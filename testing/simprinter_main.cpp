// Serves a simulated printer on loopback until stopped (SIGINT, SIGTERM).
// Usage: simprinter [--host A.B.C.D] [--tcp-port N] [--udp-port N]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testing/simprinter.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  sim::SimPrinter::Options options;
  options.tcpPort = 9100;
  options.udpPort = 1901;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--host" && value) {
      options.host = value;
      ++i;
    } else if (arg == "--tcp-port" && value) {
      options.tcpPort = uint16_t(std::atoi(value));
      ++i;
    } else if (arg == "--udp-port" && value) {
      options.udpPort = uint16_t(std::atoi(value));
      ++i;
    } else {
      std::fprintf(stderr, "usage: %s [--host A.B.C.D] [--tcp-port N] [--udp-port N]\n", argv[0]);
      return 2;
    }
  }
  sim::SimPrinter printer(options);
  if (!printer.Start()) {
    std::fprintf(stderr, "cannot listen on %s TCP %u / UDP %u\n", options.host.c_str(), unsigned(options.tcpPort),
                 unsigned(options.udpPort));
    return 1;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::printf("simulated printer at %s, TCP %u, UDP %u\n", options.host.c_str(), unsigned(printer.TcpPort()),
              unsigned(printer.UdpPort()));
  std::fflush(stdout);
  while (!g_stop) pause();
  printer.Stop();
  return 0;
}
