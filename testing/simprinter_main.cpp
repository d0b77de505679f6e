// Serves a simulated printer on loopback until stopped (SIGINT, SIGTERM),
// printing a line for every command it receives, one when a card job starts
// one when it stops, and one with the tracks of each card it returns.
// Usage: simprinter [--host A.B.C.D] [--tcp-port N] [--udp-port N]
//                   [--ribbon 0..255] [--card "TRACK1|TRACK2|TRACK3"]...
// It reports ribbon 0 (YMCK), which a new queue supports, unless --ribbon
// names another code.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testing/simprinter.h"

namespace {
// Set only by OnSignal and polled by the main loop every 100 ms. A volatile sig_atomic_t is the
// type the C standard lets a signal handler write.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// A 20-byte frame prints its first 8 bytes in hex, then " ...". A TCP frame whose first two bytes
// are 1B 50 is a card feed, so the job-start line is printed before the frame's own line.
void PrintFrame(const sim::FrameRecord& f) {
  const bool tcp = f.transport == "tcp";
  if (tcp && f.bytes.size() >= 2 && f.bytes[0] == 0x1B && f.bytes[1] == 0x50)
    std::printf("tcp connection %d: a card job starts (card feed)\n", f.connection);
  std::printf("%s", f.transport.c_str());
  if (f.transport != "udp") std::printf(" connection %d", f.connection);
  std::printf(": %zu bytes:", f.bytes.size());
  for (size_t i = 0; i < f.bytes.size() && i < 8; ++i) std::printf(" %02X", unsigned(f.bytes[i]));
  std::printf("%s\n", f.bytes.size() > 8 ? " ..." : "");
}

// Tracks are printed by length, so a track needs no terminating zero. A negative coercivity prints
// no note, zero prints low and any other value prints high.
void PrintCard(const sim::MagCard& card) {
  std::printf("a card is returned:");
  for (size_t i = 0; i < card.tracks.size(); ++i)
    std::printf(" track %zu \"%.*s\"%s", i + 1, int(card.tracks[i].size()),
                reinterpret_cast<const char*>(card.tracks[i].data()), i + 1 < card.tracks.size() ? "," : "");
  if (card.coercivity >= 0) std::printf(" (written with %s coercivity)", card.coercivity ? "high" : "low");
  std::printf("\n");
}
}  // namespace

int main(int argc, char** argv) {
  sim::SimPrinter::Options options;
  std::vector<sim::MagCard> cards;
  options.tcpPort = 9100;
  options.udpPort = 1901;
  int ribbon = 0;
  // An option that takes a value is accepted only when one follows. A bare last --host, or any
  // unknown word, falls through to the usage line and exit code 2.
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
    } else if (arg == "--ribbon" && value) {
      // Checking the end pointer rejects an empty value, trailing text and anything outside
      // 0..255. "12" is taken, while "12x" (stops at x) and "256" (out of range) both exit with 2.
      char* end = nullptr;
      const long code = std::strtol(value, &end, 10);
      if (!*value || *end || code < 0 || code > 255) {
        std::fprintf(stderr, "%s: --ribbon takes a code from 0 to 255, not \"%s\"\n", argv[0], value);
        return 2;
      }
      ribbon = int(code);
      ++i;
    } else if (arg == "--card" && value) {
      cards.push_back(sim::ParseCard(value));
      ++i;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--host A.B.C.D] [--tcp-port N] [--udp-port N] [--ribbon 0..255] "
                   "[--card \"T1|T2|T3\"]...\n",
                   argv[0]);
      return 2;
    }
  }
  sim::SimPrinter printer(options);
  sim::Bytes status = sim::DefaultStatusBlock();
  // Byte 10 of the default status block carries the ribbon code.
  status[10] = uint8_t(ribbon);
  printer.SetStatusBlock(status);
  printer.LoadCards(cards);
  if (!printer.Start()) {
    std::fprintf(stderr, "cannot listen on %s TCP %u / UDP %u\n", options.host.c_str(), unsigned(options.tcpPort),
                 unsigned(options.udpPort));
    return 1;
  }
  // The handlers go in only once the printer listens; until then SIGINT and SIGTERM keep their
  // default action.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // The banner shows the ports the printer gives back from TcpPort and UdpPort, not the option
  // values.
  std::printf("simulated printer at %s, TCP %u, UDP %u, ribbon %d\n", options.host.c_str(),
              unsigned(printer.TcpPort()), unsigned(printer.UdpPort()), ribbon);
  if (!cards.empty()) std::printf("%zu card%s in the card box\n", cards.size(), cards.size() == 1 ? "" : "s");
  std::fflush(stdout);
  // shown and returned are cursors into the frame list and the returned-card list. Each show()
  // prints only the entries past them, so nothing is printed twice, and shown ends as the number
  // of frames printed.
  size_t shown = 0, returned = 0;
  auto show = [&] {
    const auto frames = printer.Frames();
    for (; shown < frames.size(); ++shown) PrintFrame(frames[shown]);
    const auto out = printer.State().cards.returned;
    for (; returned < out.size(); ++returned) PrintCard(out[returned]);
    std::fflush(stdout);
  };
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    show();
  }
  printer.Stop();
  // One last pass prints what arrived between the final poll and Stop.
  show();
  std::printf("stopped after %zu commands on %d connections\n", shown, printer.Connections());
  return 0;
}
